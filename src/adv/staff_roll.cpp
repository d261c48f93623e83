/*
 * Scrolls a strip of text and pictures in time with the music, then fades it out. StartStaffRoll
 * replaces any running process, resets the shared StaffRollState and loads one roll, whose
 * LoadRecords turns file records into pending items with start and end times. The process's Draw
 * lets each roll activate and place its due items by the clock and stores whether they have
 * finished. Update reads that flag, runs the fade timer and at its end captures the screen and
 * drops its reference. Times within a roll count from the music position at its construction.
 */
#include "adv/staff_roll.h"

#include <cmath>
#include <cstring>

#include "adv/scene_objects.h"
#include "app/d3d_application.h"
#include "app/music_stream.h"
#include "app/registry_settings.h"
#include "app/shell_state.h"
#include "files/binvalue.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/ui_fonts.h"
#include "graphics/d3d_font.h"
#include "graphics/d3d_texture.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/codepage.h"
#include "platform/gpu.h"
#include "platform/input.h"
#include "platform/text.h"

namespace adv {

namespace {

namespace gpu = platform::gpu;
namespace vk = platform::input::vk;

// The five fonts: design heights and the acquisition's texture parameter.
constexpr std::array<float, staff_font_count> font_heights = {60.0f, 48.0f, 28.0f, 20.0f, 16.0f};
constexpr std::array<std::int32_t, staff_font_count> font_textures = {256, 256, 256, 128, 128};
// Ctrl runs the roll and its fade this many times faster.
constexpr double fast_forward_factor = 10000.0;
constexpr double fast_fade_factor = 10.0;
// Text lines further up than this (design pixels) are not drawn.
constexpr double text_cull_top = -100.0;
constexpr std::uint32_t shadow_colour = 0xFF808080u, white = 0xFFFFFFFFu, black = 0xFF000000u;
constexpr std::int32_t capture_priority = 0;
constexpr float capture_scale = 1.0f;
constexpr std::size_t trace_capacity = 4096;

double screen_scale() { return shell::Shell().screen_scale; }

bool is_text(std::int32_t kind) { return kind >= staff_kind::text_first && kind <= staff_kind::text_last; }
bool is_fixed(std::int32_t kind) { return kind >= staff_kind::fixed_centre && kind <= staff_kind::fixed_right; }
// Covers the fixed kinds too, so picture code must still ask is_fixed to tell a standing picture
// from a scrolling one.
bool is_picture(std::int32_t kind) { return kind >= staff_kind::picture_centre && kind <= staff_kind::fixed_right; }

struct record_t {
    std::int32_t kind = 0, value = 0;
    char alignment = 0;
    std::string text;  // up to its terminator, or the whole field when it has none
};

// Little-endian layout: kind in bytes 0 to 3, value in 4 to 7, alignment in byte 8, text from byte
// 9. The loop builds both integers from the highest byte down, so 2C 01 00 00 gives 300. The
// caller must pass a whole record, as no length is checked here.
record_t read_record(const std::uint8_t* at) {
    record_t r;
    std::uint32_t kind = 0, value = 0;
    for (int i = 3; i >= 0; --i) {
        kind = (kind << 8) | at[i];
        value = (value << 8) | at[4 + i];
    }
    r.kind = static_cast<std::int32_t>(kind);
    r.value = static_cast<std::int32_t>(value);
    r.alignment = static_cast<char>(at[8]);
    const char* text = reinterpret_cast<const char*>(at + 9);
    r.text.assign(text, ::strnlen(text, staff_text_field));
    return r;
}

// The picture path of a record's name (the thread's code page); empty when
// the name does not convert or would leave the picture folder.
std::u16string staff_roll_picture_path(const std::string& name) {
    std::u16string wide;
    if (!platform::codepage::to_utf16(platform::codepage::thread_ansi(), name, wide).ok) return {};
    const char16_t* path = CreateFileName(DataFileNames, staff_picture_file_id, wide.c_str());
    return path ? std::u16string(path) : std::u16string();
}

// A text that does not convert becomes empty, yet its line still takes up its height on the strip.
std::u16string narrow_to_wide(const std::string& text) {
    std::u16string wide;
    if (!platform::codepage::to_utf16(platform::codepage::thread_ansi(), text, wide).ok) wide.clear();
    return wide;
}

// Where a line or picture of that width goes by its alignment.
std::int32_t placed_x(std::int32_t kind, char alignment, std::int32_t width, std::int32_t margin) {
    const game_viewport_t& v = GameViewportRect;
    // A viewport from 0 to 1280 and a width of 400 give 440. A width beyond the viewport's sticks
    // out equally on both sides.
    const std::int32_t centred = (v.right - v.left - width) / 2 + v.left;
    switch (kind) {
        case staff_kind::picture_centre:
        case staff_kind::fixed_centre: return centred;
        case staff_kind::picture_left: return v.left + margin;
        case staff_kind::picture_right: return v.right - width - margin;
        case staff_kind::fixed_left: return v.left;
        case staff_kind::fixed_right: return v.right - width;
        default: break;
    }
    // The picture kinds have all returned above, so the alignment byte matters for text only.
    switch (alignment) {
        case 'L': return v.left + margin;
        case 'R': return v.right - width - margin;
        case 'C': return centred;
        default:
            // Not a known alignment: the line is centred.
            StaffRollTrace("font pos err(%c)", alignment);
            return centred;
    }
}

std::uint32_t music_clock() {
    return static_cast<std::uint32_t>(shell::SendMusicMessage(shell::music_message::elapsed));
}

// Moves the items that have begun to the active list and drops the active
// ones that have ended.
template <class Item>
void advance_items(std::list<Item>& pending, std::list<Item>& active, double b) {
    while (!pending.empty() && pending.front().start <= b) active.splice(active.end(), pending, pending.begin());
    while (!active.empty() && active.front().end <= b) active.pop_front();
}

std::uint32_t background_colour() { return StaffRollState().dark ? black : white; }

}  // namespace

void StaffRollTraceV(std::string_view format, std::span<const platform::fmt_arg_t> args) {
    if (orvik::LOG::thread_log_switch() == 0) return;
    char buffer[trace_capacity];
    const platform::format_result_t r = platform::vformat_to(buffer, sizeof buffer, format, args);
    // An overflow still prints what the formatter left in the buffer; after any other failure an
    // empty string is printed instead.
    if (!r.ok() && r.status != platform::format_status_t::overflow) buffer[0] = 0;
    DebugPrintf("%s", static_cast<const char*>(buffer));
}

staff_roll_state_t& StaffRollState() {
    static staff_roll_state_t state;
    return state;
}

// ---------------------------------------------------------------------------
// The roll.

CStaffRoll::CStaffRoll() : CStaffRoll(music_clock()) {}

// The line heights set here give the strip its length, and LoadRecords measures the start record
// against music_start, so both must be in place before loading.
CStaffRoll::CStaffRoll(std::uint32_t clock) : music_start(clock) {
    const float s = static_cast<float>(screen_scale());
    for (std::size_t i = 0; i < staff_font_count; ++i) {
        const UiText::font_desc_t& face = UiText::interface_font()[0];
        graphics::D3DFontDesc desc;
        desc.font = face.logfont;
        desc.flags = static_cast<std::uint32_t>(face.flags);
        desc.scale = face.scale;
        desc.font.lfHeight = static_cast<std::int32_t>(std::trunc(font_heights[i] * s));
        graphics::D3DFont* font = nullptr;
        if (gpu::failed(graphics::D3DFont::Acquire(desc, &font, font_textures[i]))) font = nullptr;
        // A font without its shared part has no line height to read and is treated as not
        // acquired. Lines in a missing font have height 0, so they take no room on the strip, and
        // Draw skips them.
        if (font && !font->shared) {
            font->Release();
            font = nullptr;
        }
        fonts[i] = font;
        line_heights[i] = font ? double(font->shared->line_height) : 0.0;
    }
}

CStaffRoll::~CStaffRoll() {
    for (graphics::D3DFont*& font : fonts)
        if (font) {
            font->Release();
            font = nullptr;
        }
}

bool CStaffRoll::Load(std::u16string_view name) {
    const char16_t* path = CreateFileName(DataFileNames, staff_file_id, std::u16string(name).c_str());
    const file_data_t file = path && *path ? orvik::LoadFile(path) : file_data_t {};
    if (!file) {
        StaffRollTrace("SSRData load error(size:%lu %lu)", std::uint32_t(0), std::uint32_t(staff_record_size));
        return false;
    }
    return LoadRecords(std::span<const std::uint8_t>(file.data.get(), file.size));
}

// Takes two passes because every time depends on the whole length: the first sums the length k,
// the second walks a position x along the strip and turns it into times with at(). A false return
// can leave items already queued, so the roll must then be thrown away, as StartStaffRoll does.
bool CStaffRoll::LoadRecords(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() % staff_record_size != 0) {
        StaffRollTrace("SSRData load error(size:%lu %lu)", std::uint32_t(bytes.size()),
                       std::uint32_t(staff_record_size));
        return false;
    }
    const double s = screen_scale();
    const std::size_t count = bytes.size() / staff_record_size;
    auto record = [&](std::size_t i) { return read_record(bytes.data() + i * staff_record_size); };

    // The strip's length: the lines and gaps up to the first final gap.
    double k = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const record_t r = record(i);
        if (is_text(r.kind)) k += line_heights[std::size_t(r.kind - staff_kind::text_first)];
        if (r.kind == staff_kind::gap || r.kind == staff_kind::final_gap) k += r.value * s;
        if (r.kind == staff_kind::final_gap) break;
    }
    // Every position is a share of the strip over the duration: a strip
    // without length or time could not move.
    if (!(k > 0.0)) {
        StaffRollTrace("SSRData length error(%f)", k);
        return false;
    }

    const double h = staff_design_height;
    const std::int32_t margin = static_cast<std::int32_t>(std::trunc(10.0 * s));
    double x = 0.0, y = 0.0, z = 0.0;
    bool timed = false;  // a positive duration has been read
    std::list<StaffPictureItem*> open_fixed;
    // Maps a strip position to a time: with y = 2000, z = 60000 and k = 6000, position 300 gives
    // 5000. It reads y and z by reference, so start and duration records affect only the items
    // after them.
    auto at = [&](double along) { return y + z * along / k; };
    for (std::size_t i = 0; i < count; ++i) {
        const record_t r = record(i);
        if (r.kind == staff_kind::start) {
            // Negative when the music was already past the start: a start of 5000 with the music
            // at 8000 gives -3000, and a following duration of 60000 leaves z = 57000 from y = 0.
            // The correction is made in the duration record, so the start record has to come
            // first.
            y = double(r.value) - double(music_start);
            continue;
        }
        if (r.kind == staff_kind::duration) {
            z = r.value;
            if (y < 0) {
                // The music is past the start: the strip still ends when it
                // would have.
                z += y;
                y = 0;
            }
            if (!(z > 0.0)) {
                StaffRollTrace("SSRData duration error(%f)", z);
                return false;
            }
            timed = true;
            continue;
        }
        // These kinds call at(), which needs a duration. Gaps only move x and may come earlier.
        if ((is_text(r.kind) || is_picture(r.kind) || r.kind == staff_kind::fixed_end ||
             r.kind == staff_kind::final_gap) &&
            !timed) {
            StaffRollTrace("SSRData duration error(%f)", z);
            return false;
        }
        if (is_text(r.kind)) {
            const std::size_t f = std::size_t(r.kind - staff_kind::text_first);
            StaffTextItem item;
            item.start = at(x);
            // The item crosses 2h of screen while the strip advances by 2h, so items under one
            // duration share one speed and keep their distances.
            item.end = at(x + 2 * h);
            item.font = std::int32_t(f);
            item.text = r.text;
            if (graphics::D3DFont* font = fonts[f]) {
                const std::int32_t width = font->MeasureText(narrow_to_wide(r.text)).cx;
                item.x = placed_x(r.kind, r.alignment, width, margin);
            }
            pending_texts.push_back(std::move(item));
            x += line_heights[f];
        } else if (is_picture(r.kind)) {
            // A picture does not advance x, so the next record begins at the same height unless a
            // gap makes room.
            StaffPictureItem item;
            item.path = staff_roll_picture_path(r.text);
            graphics::D3DTexture* texture = nullptr;
            if (item.path.empty() || gpu::failed(graphics::LoadTexture(item.path.c_str(), &texture, 0, 0,
                                                                       gpu::fmt::unknown, gpu::pool::managed)) ||
                !texture) {
                // The roll goes on without the picture. A fixed one never enters open_fixed, so
                // its end record finds no match for it.
                StaffRollTrace("staffroll visual load error(%s)", r.text.c_str());
                continue;
            }
            item.texture = graphics::TakeTexture(texture);
            // Draw scales the picture by the same factor, so centring and right alignment must use
            // the scaled width.
            const std::int32_t scaled = static_cast<std::int32_t>(std::trunc(texture->image_width * s));
            item.kind = r.kind;
            item.x = placed_x(r.kind, r.alignment, scaled, margin);
            item.start = at(x);
            if (is_fixed(r.kind)) {
                item.fade_in = r.value;
                item.end = staff_never;  // set by its end record, or by the strip's end
            } else {
                item.end = at(x + 2 * h);
            }
            pending_pictures.push_back(std::move(item));
            // List nodes keep their address as further items are added, so this pointer stays
            // valid for the rest of the load.
            if (is_fixed(r.kind)) open_fixed.push_back(&pending_pictures.back());
        } else if (r.kind == staff_kind::fixed_end) {
            // The end record is paired by path with the earliest picture still open, so a path
            // shown twice is ended in the order it began.
            const std::u16string path = staff_roll_picture_path(r.text);
            for (auto it = open_fixed.begin(); it != open_fixed.end(); ++it)
                if (!path.empty() && (*it)->path == path) {
                    (*it)->end = at(x);
                    (*it)->fade_out = r.value;
                    open_fixed.erase(it);
                    break;
                }
        } else if (r.kind == staff_kind::gap) {
            x += r.value * s;
        } else if (r.kind == staff_kind::final_gap) {
            x += r.value * s;
            // Comparing doubles exactly works here because both passes add the same terms in the
            // same order from 0. Once x has gone beyond k, a further final gap is only traced and
            // end_time stays as it was.
            if (x == k)
                end_time = at(x);
            else
                StaffRollTrace("font time error(%f - %f)", x, k);
        } else {
            StaffRollTrace("EndingData Error!");
        }
    }
    // A fixed picture without its end record ends with the strip.
    const double strip_end = end_time != staff_never ? end_time : y + z;
    for (StaffPictureItem* item : open_fixed) item->end = strip_end;
    return true;
}

double CStaffRoll::Advance(std::uint32_t clock, bool& finished) {
    // The unsigned difference wraps, so a clock that passes its 32-bit limit still counts on: a
    // start of 0xFFFFFF00 and a clock of 0x100 give 512.
    const double now = double(static_cast<std::uint32_t>(clock - music_start)) + extra_time;
    // Time stands still at end_time, so whatever is on screen then stays in place while the fade
    // covers it.
    const double b = std::min(now, end_time);
    finished = end_time <= b;
    // Only the front of each list is examined, so items must be queued by rising start time. An
    // ended item can wait behind one that lasts longer; until it is dropped, the scroll formula
    // places it above -h, and a fixed picture's alpha clamps to 0.
    advance_items(pending_pictures, active_pictures, b);
    advance_items(pending_texts, active_texts, b);
    return b;
}

bool CStaffRoll::Draw() { return Draw(music_clock()); }

bool CStaffRoll::Draw(std::uint32_t clock) {
    bool finished = false;
    const double b = Advance(clock, finished);
    const double s = screen_scale();
    const double h = staff_design_height;
    const std::int32_t top = GameViewportRect.top;

    for (const StaffPictureItem& p : active_pictures) {
        graphics::D3DTexture* t = p.texture.get();
        const float w = float(t->image_width), ht = float(t->image_height);
        if (!is_fixed(p.kind)) {
            // Falls evenly from h at the start time to -h at the end time. With start 1000, end
            // 5000 and b = 2000 the quotient is 0.75, so py is half of h.
            const double py = (b - p.end) / (p.start - p.end) * 2 * h - h;
            const graphics::float_rect_t to {float(p.x), float(py), float(p.x + w * s), float(py + ht * s)};
            (void)graphics::DrawTextureQuad(t, to, nullptr, white, 0.0f);
            continue;
        }
        double alpha = 255.0;
        // An active picture has b >= p.start, so a fade_in of 0 never reaches the division. After
        // 125 of a fade of 500 alpha is 63.75, cut to 63. Where the two fades overlap, the fade in
        // wins.
        if (b - p.start < p.fade_in)
            alpha = (b - p.start) / p.fade_in * 255.0;
        else if (p.end - b < p.fade_out)
            alpha = (p.end - b) / p.fade_out * 255.0;
        const std::uint32_t a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0, 255.0));
        // One texel is left out at every edge, where the filter would blend
        // in what lies beyond the picture.
        const graphics::float_rect_t to {float(p.x + 1), float(top + 1), float(p.x + w * s - 1),
                                         float(top + ht * s - 1)};
        const graphics::float_rect_t from {1.0f, 1.0f, w - 1.0f, ht - 1.0f};
        (void)graphics::DrawTextureQuad(t, to, &from, (a << 24) | 0x00FFFFFFu, 0.0f);
    }

    const std::uint32_t ink = StaffRollState().dark ? white : black;
    for (const StaffTextItem& line : active_texts) {
        const double ly = (b - line.end) / (line.start - line.end) * 2 * h - h;
        if (ly < text_cull_top * s) continue;
        graphics::D3DFont* font = fonts[std::size_t(line.font)];
        if (!font) continue;
        const std::u16string text = narrow_to_wide(line.text);
        const std::int32_t ty = static_cast<std::int32_t>(std::trunc(ly));
        // The shadow goes first, one pixel right and down, so that the ink lies over it; dx serves
        // as the offset on both axes.
        for (const auto& [dx, colour] : {std::pair {1, shadow_colour}, std::pair {0, ink}}) {
            font->default_color = colour;
            font->pending_color = 0;
            (void)font->Draw(line.x + dx, ty + dx, text);
        }
    }
    return finished;
}

// ---------------------------------------------------------------------------
// The process.

CStaffProcess::CStaffProcess() : CProcess(staff_process_name) {}

CStaffProcess::~CStaffProcess() {
    // A process that a newer roll replaced leaves the newer roll's state alone.
    staff_roll_state_t& s = StaffRollState();
    // A null pointer counts as still responsible: Update clears it after dropping its reference,
    // and a process held elsewhere at that point must clean up when it is destroyed later.
    if (s.process != this && s.process != nullptr) return;
    s.rolls.clear();
    s.finished = false;
    s.exit_timer = staff_never;
}

std::int32_t CStaffProcess::Update(double seconds) {
    staff_roll_state_t& s = StaffRollState();
    const bool fast = s.skip_allowed && ShellService->system_key_down(vk::control);
    for (const auto& roll : s.rolls) roll->extra_time += fast ? seconds * fast_forward_factor : seconds;
    const bool exit = s.skip_allowed &&
                      (ShellService->system_key_down(vk::escape) || ShellService->system_key_down(vk::rbutton));
    // The first exit key or a finished roll sets the timer to 0. From then on the fade runs to its
    // end even when the key is let go.
    if (s.exit_timer == staff_never) {
        if (!exit && !s.finished) return 1;
        s.exit_timer = 0.0;
    }
    s.exit_timer += fast ? seconds * fast_fade_factor : seconds;
    if (s.exit_timer >= staff_fade_seconds) {
        // The faded screen becomes the background of the scene beneath:
        // drawn once more, so the back buffer holds this frame's picture.
        (void)Draw();
        (void)CaptureScreenToLayer(nullptr, nullptr, capture_priority, capture_scale);
        // Read before the release, since the object may be gone afterwards. The pointer is cleared
        // only after the delete, so that the destructor still finds itself current; no member may
        // be touched from there on.
        const bool current = s.process == this;
        if (--reference_count <= 0) delete this;  // clears the state while it is still the current process
        if (current) s.process = nullptr;
    }
    return 1;
}

std::int32_t CStaffProcess::Draw() {
    gpu::device_t* d = shell::GetD3DDevice();
    if (!d) return 1;
    staff_roll_state_t& s = StaffRollState();
    // These states are set on each call and not put back, unlike the viewport below, so later
    // drawing must set its own.
    for (const std::uint32_t off : {gpu::rs::alphatestenable, gpu::rs::fogenable, gpu::rs::lighting,
                                    gpu::rs::specularenable, gpu::rs::zenable})
        (void)d->set_render_state(off, 0);
    (void)d->set_render_state(gpu::rs::alphablendenable, 1);
    (void)d->set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    (void)d->set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    // At scale 1.0 one texel falls on one pixel and needs no blending; other scales interpolate.
    const std::uint32_t filter = screen_scale() == 1.0 ? gpu::texf::point : gpu::texf::linear;
    (void)d->set_sampler_state(0, gpu::samp::minfilter, filter);
    (void)d->set_sampler_state(0, gpu::samp::magfilter, filter);
    (void)d->set_sampler_state(0, gpu::samp::addressu, gpu::taddress::clamp);
    (void)d->set_sampler_state(0, gpu::samp::addressv, gpu::taddress::clamp);
    (void)d->set_texture_stage_state(0, gpu::tss::colorop, gpu::top::modulate);
    (void)d->set_texture_stage_state(0, gpu::tss::colorarg1, gpu::ta::texture);
    (void)d->set_texture_stage_state(0, gpu::tss::colorarg2, gpu::ta::diffuse);
    (void)d->set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate);
    (void)d->set_texture_stage_state(0, gpu::tss::alphaarg1, gpu::ta::texture);
    (void)d->set_texture_stage_state(0, gpu::tss::alphaarg2, gpu::ta::diffuse);

    gpu::viewport_t previous;
    (void)d->get_viewport(previous);
    // A clear reaches only as far as the current viewport, so it is widened to the full design
    // size to blacken the borders too, then restored for the drawing.
    gpu::viewport_t design = previous;
    design.x = design.y = 0;
    design.width = 1280;
    design.height = 720;
    (void)d->set_viewport(design);
    (void)d->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer | gpu::clear::stencil, black, 1.0f, 0);
    (void)d->set_viewport(previous);

    (void)shell::D3D_ColorFill(nullptr, background_colour());
    // Stays true when there are no rolls, as after a failed load, so Update then begins the fade
    // at once.
    bool finished = true;
    for (const auto& roll : s.rolls)
        if (!roll->Draw()) finished = false;
    if (s.exit_timer != staff_never) {
        // The factor 0.25 makes the cover opaque after 4 seconds on the timer: 1 gives 63, 2 gives
        // 127. It has the background's own colour, so the text and pictures sink into the
        // background.
        const auto alpha = static_cast<std::uint32_t>(std::clamp(std::trunc(s.exit_timer * 255 * 0.25), 0.0, 255.0));
        (void)shell::D3D_ColorFill(nullptr, (alpha << 24) | (background_colour() & 0x00FFFFFFu));
    }
    if (s.skip_allowed && (ShellService->system_key_down(vk::escape) || ShellService->system_key_down(vk::rbutton)))
        finished = true;
    s.finished = finished;
    return 1;
}

bool StartStaffRoll(std::string_view name, bool dark) {
    // The roll's name is UTF-8, while the text inside its records is in the thread's code page.
    const std::u16string wide = platform::text::utf8_to_utf16(name);
    staff_roll_state_t& s = StaffRollState();
    // A roll still running ends first, its rolls and textures with it.
    if (CStaffProcess* old = s.process) {
        // Deleted while still current, so its destructor empties the shared state; the new values
        // below must therefore be set afterwards. If another reference keeps it alive, it no
        // longer owns that state.
        if (--old->reference_count <= 0) delete old;
        s.process = nullptr;
    }
    s.process = new CStaffProcess();
    s.dark = dark;
    s.finished = false;
    s.exit_timer = staff_never;
    s.rolls.clear();

    std::uint32_t skip = 0;
    // The first start finds no value and cannot be skipped. Writing 1 before the load lets later
    // rolls be skipped, even if this one fails or is left early.
    if (!RegReadValue(u"main", staff_skip_key, skip)) skip = 0;
    s.skip_allowed = static_cast<std::int32_t>(skip);
    if (skip == 0) (void)RegWriteDword(u"main", staff_skip_key, 1);

    auto roll = std::make_unique<CStaffRoll>();
    if (!roll->Load(wide)) {
        StaffRollTrace("staffroll begin error(new CStaffRoll)");
        return false;
    }
    s.rolls.push_back(std::move(roll));
    return true;
}

}  // namespace adv

namespace script_api {

// A string_view must not be built from a null pointer, so a null name is passed on as an empty
// one.
bool BeginStaffroll(const char* name, bool dark) { return adv::StartStaffRoll(name ? name : "", dark); }

}  // namespace script_api
