/*
 * Turns the cursor records into the pointer the player sees and glides that pointer towards a
 * target. The per-frame path runs from Frame: CreateCursor compares the wanted image, mode and
 * animation row with what was last applied and calls build_picture only on a difference,
 * UpdateCursorAutoMove then moves the pointer, and draw_software_cursor paints last. The
 * `CursorImage` setting is read afresh on each use, so a change there is picked up by the next
 * CreateCursor. The glide's target and position sit in the global CursorAutoMove, shared with the
 * engine core. LoadCursorTable has to run before a picture can be found, since an empty table
 * yields no entry.
 */
#include "app/mouse_cursor.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "app/d3d_application.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/binvalue.h"
#include "files/file_lookup.h"
#include "olib/log_stream.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "olib/shell_services.h"
#include "platform/image.h"
#include "platform/window.h"

namespace shell {

namespace gpu = platform::gpu;

namespace {

// The glide advances in fixed steps of this many seconds, so its speed does not depend on the
// frame rate.
constexpr double auto_move_step = 1.0 / 60.0;

// Assembling from single bytes works at unaligned offsets and on either host byte order. The casts
// to unsigned come before the shifts because a top byte of 0x80 or more would otherwise be shifted
// into the sign bit of an int; FF FF FF FF reads as -1.
std::int32_t read_i32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// A zero-terminated UTF-16LE field; a field without its terminator ends
// with the field.
std::u16string read_text(const std::uint8_t* p, std::size_t bytes) {
    std::u16string out;
    // The bound i + 1 keeps the two-byte read inside the field. The low byte comes first: 41 00
    // gives 0x0041.
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const char16_t unit = static_cast<char16_t>(p[i] | p[i + 1] << 8);
        if (unit == 0) break;
        out.push_back(unit);
    }
    return out;
}

void log_result(const char* operation, gpu::result_t hr) { DebugPrintf("%s: %s", operation, HResultName(hr)); }

}  // namespace

// The offsets fill the record exactly: name at 0, picture at 64, cell size at 96, sixteen hot
// spots from 104 and sixteen animations from 232, which ends at 360. Each mode takes 8 bytes per
// list, so mode 2 has its hot spot at 120 and its animation at 248. Changing a field here means
// changing EncodeCursorTable and cursor_record_size too.
std::vector<cursor_entry_t> ParseCursorTable(std::span<const std::uint8_t> bytes) {
    std::vector<cursor_entry_t> table;
    for (std::size_t at = 0; at + cursor_record_size <= bytes.size(); at += cursor_record_size) {
        const std::uint8_t* r = bytes.data() + at;
        cursor_entry_t e;
        e.name = read_text(r, 64);
        e.picture = read_text(r + 64, 32);
        e.cell_width = read_i32(r + 96);
        e.cell_height = read_i32(r + 100);
        for (std::int32_t m = 0; m < cursor_mode_count; ++m) {
            e.hot_spots[m] = {read_i32(r + 104 + 8 * m), read_i32(r + 108 + 8 * m)};
            e.animations[m] = {read_i32(r + 232 + 8 * m), read_i32(r + 236 + 8 * m)};
        }
        table.push_back(std::move(e));
    }
    return table;
}

std::vector<std::uint8_t> EncodeCursorTable(std::span<const cursor_entry_t> table) {
    // The zero fill matters: put_text writes no terminator and leaves the rest of its field as it
    // is.
    std::vector<std::uint8_t> out(table.size() * cursor_record_size, 0);
    auto put_i32 = [](std::uint8_t* p, std::int32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
    };
    auto put_text = [](std::uint8_t* p, std::size_t bytes, const std::u16string& text) {
        // Stops one unit before the end of the field: 32 bytes hold at most 15 units, the last
        // being written at bytes 28 and 29, and bytes 30 and 31 stay zero.
        for (std::size_t i = 0; i < text.size() && 2 * i + 2 < bytes; ++i) {
            p[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
            p[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
        }
    };
    for (std::size_t n = 0; n < table.size(); ++n) {
        std::uint8_t* r = out.data() + n * cursor_record_size;
        const cursor_entry_t& e = table[n];
        put_text(r, 64, e.name);
        put_text(r + 64, 32, e.picture);
        put_i32(r + 96, e.cell_width);
        put_i32(r + 100, e.cell_height);
        for (std::int32_t m = 0; m < cursor_mode_count; ++m) {
            put_i32(r + 104 + 8 * m, e.hot_spots[m].x);
            put_i32(r + 108 + 8 * m, e.hot_spots[m].y);
            put_i32(r + 232 + 8 * m, e.animations[m].frames);
            put_i32(r + 236 + 8 * m, e.animations[m].milliseconds);
        }
    }
    return out;
}

mouse_cursor_t::~mouse_cursor_t() = default;

void mouse_cursor_t::LoadCursorTable() {
    Settings& settings = ProcessSettings();
    // If the file cannot be loaded, the table and the setting stay as they are; entry() checks the
    // range itself, so an index beyond the table gives null.
    if (const ::file_data_t file = orvik::LoadFile(CreateFileName(DataFileNames, 4, u"mainCursor"))) {
        table_ = ParseCursorTable({file.data.get(), file.size});
        // Settings are unsigned, so a negative stored value is clamped too.
        ClampCursorImage(settings, static_cast<std::uint32_t>(table_.size()));
    }
    // Taken after the clamp, so that with a loaded table the default is the corrected index and
    // not the stored one.
    cursor_default_ = settings.CursorImage;
    // The settings were read just before: warps from here on follow them.
    ::CursorAutoMove.enabled = settings.CursorAutoMove != 0;
}

const cursor_entry_t* mouse_cursor_t::entry() const {
    const std::uint32_t image = ProcessSettings().CursorImage;
    return image < table_.size() ? &table_[image] : nullptr;
}

bool mouse_cursor_t::custom_picture() const {
    const cursor_entry_t* e = entry();
    return e && !e->system();
}

// A disguise overrides the mode without overwriting the request, which applies again as soon as
// the disguise ends.
std::int32_t mouse_cursor_t::current_mode() const { return DisguiseActive() ? 0 : requested_mode_; }

// A missing device counts as not usable, so this can be asked before the device exists.
// build_picture asks again on each build and picks the surface format by the answer.
bool mouse_cursor_t::IsHardwareCursorUsable() const {
    const gpu::device_t* device = GetD3DDevice();
    return ProcessSettings().HWCursor != 0 && GetD3DApplication() && device &&
           (device->caps().cursor_caps & gpu::cursorcaps::color);
}

gpu::result_t mouse_cursor_t::ShowHardwareCursor(bool show, bool force) {
    // The wish is kept even when it cannot be met yet. CreateCursor passes it in again after each
    // rebuild, so a cursor asked for in mode 0 appears once another mode is applied.
    hardware_wanted_ = show;
    const bool effective = show && custom_picture() && applied_mode_ != 0;
    if (effective == hardware_shown_ && !force) return gpu::ok;
    hardware_shown_ = effective;
    if (gpu::device_t* device = GetD3DDevice()) device->show_cursor(effective);
    return gpu::ok;
}

void mouse_cursor_t::SetCursorMode(std::int32_t mode) {
    if (mode == cursor_mode_rebuild) {
        // Marking the applied mode defeats the early return in CreateCursor. The requested mode is
        // left alone, and if the build cannot happen now, for example with the pointer outside the
        // window, the mark stays and the next frame tries again.
        applied_mode_ = cursor_mode_rebuild;
        CreateCursor(0);
        return;
    }
    requested_mode_ = mode;
}

void mouse_cursor_t::ReleaseCursorImages() {
    picture_.reset();
    hardware_.reset();
    software_.reset();
    // The rebuild mark makes the next CreateCursor build anew. It also replaces the requested
    // mode, so a caller that wants to keep that mode must save it first, as CreateCursor does.
    requested_mode_ = applied_mode_ = cursor_mode_rebuild;
    hardware_wanted_ = hardware_shown_ = false;
    if (platform::window::window_t* w = Shell().main_window) w->show_system_cursor(false);
}

bool mouse_cursor_t::CreateCursor(double dt) {
    Settings& settings = ProcessSettings();
    platform::window::window_t* window = Shell().main_window;
    // In a window, a pointer outside the client area leaves the cursor and its animation clock
    // untouched. The right and bottom edges count as outside.
    if (Shell().window_mode && window) {
        const platform::window::point_t p = window->cursor_pos();
        const platform::window::rect_t r = window->client_rect();
        if (p.x < r.left || p.y < r.top || p.x >= r.right || p.y >= r.bottom) return false;
    }
    const auto image = static_cast<std::int32_t>(settings.CursorImage);
    // Another entry has another picture and cell size, so none of the surfaces can be reused.
    if (applied_image_ != image) {
        const std::int32_t kept = requested_mode_;
        ReleaseCursorImages();
        requested_mode_ = kept;
    }
    std::int32_t mode = current_mode();
    if (mode < 0 || mode >= cursor_mode_count) mode = 0;
    const std::int32_t column = mode == cursor_mode_rebuild ? 0 : mode;

    const cursor_entry_t* e = entry();
    // Both stay 0 for the system cursor and for a still cell, so only the image and the mode can
    // then cause an update.
    std::int32_t before = 0, row = 0;
    if (e && !e->system()) {
        const cursor_entry_t::animation_t a = e->animations[column];
        // A frame length of 0 cannot be divided by: such a cell stands still.
        const bool animated = a.frames >= 2 && a.milliseconds > 0;
        // A millionth of a frame of slack: steps that add up to a frame
        // boundary (eight of 0.05 s) reach it despite their rounding.
        auto frame_at = [&](double t) {
            return static_cast<std::int32_t>(std::trunc(t * 1000.0 / a.milliseconds + 1e-6)) % a.frames;
        };
        // The row is taken before and after the clock moves, and a difference means a new frame is
        // due. With 3 frames of 100 ms, 0.25 s gives row 2 and 0.35 s gives 3 % 3 = row 0.
        if (animated) before = frame_at(animation_time_);
        animation_time_ += dt;
        if (animated) row = frame_at(animation_time_);
    }
    if (applied_image_ == image && applied_mode_ != cursor_mode_rebuild && applied_mode_ == mode && before == row)
        return true;

    // A missing entry is treated like the system cursor, so an empty table still leaves the player
    // with an arrow in modes other than 0 and 4.
    if (!e || e->system()) {
        if (window) {
            if (mode == 0 || mode == cursor_mode_rebuild) window->show_system_cursor(false);
            else window->show_system_arrow();
        }
    } else {
        // These returns come before the applied values are recorded, so a failed build is not
        // mistaken for a finished one on the next frame.
        if (!GetD3DApplication()) return false;
        if (!build_picture(*e, column, row)) return false;
    }
    applied_mode_ = mode;
    applied_image_ = image;
    row_ = row;
    // Must follow the assignment of applied_mode_, which decides there whether the cursor may be
    // visible.
    ShowHardwareCursor(hardware_wanted_, false);
    return true;
}

bool mouse_cursor_t::build_picture(const cursor_entry_t& e, std::int32_t column, std::int32_t row) {
    gpu::device_t* device = GetD3DDevice();
    // Every failure drops all surfaces, so no half-built set survives into a later call.
    auto fail = [&](const char* operation, gpu::result_t hr) {
        log_result(operation, hr);
        ReleaseCursorImages();
        return false;
    };
    if (!device) return fail("CreateCursor", gpu::e_fail);
    const bool hardware = IsHardwareCursorUsable();
    // The picture takes the format of the surface its cells are copied to, because a surface
    // update does not convert between formats.
    const std::uint32_t format = hardware ? gpu::fmt::a8r8g8b8 : gpu::fmt::a1r5g5b5;
    // The whole picture is loaded once and kept; later modes and frames only copy another cell out
    // of it.
    if (!picture_) {
        platform::image::picture_t picture;
        std::string error;
        const ::file_data_t file = orvik::LoadFile(CreateFileName(DataFileNames, 17, e.picture.c_str()));
        std::shared_ptr<gpu::surface_t> plane;
        if (!file || !platform::image::decode(file.data.get(), file.size, picture, error) ||
            gpu::failed(device->create_offscreen_plain_surface(picture.width, picture.height, format,
                                                               gpu::pool::systemmem, plane)) ||
            gpu::failed(gpu::load_surface_from_picture(*plane, nullptr, picture, nullptr, gpu::load::filter_none, 0))) {
            // Falls back to the first entry, so that the next frame does not try the same
            // unreadable picture again.
            ProcessSettings().CursorImage = 0;
            return fail("CreateCursor", gpu::e_outofmemory);
        }
        // Stored only after decoding and loading have both succeeded, so a non-null picture_ is a
        // complete one.
        picture_ = std::move(plane);
    }
    // Checked before the conversion to unsigned, where a width of -1 would become 4294967295.
    if (e.cell_width <= 0 || e.cell_height <= 0) return fail("CreateCursor", gpu::invalid_call);
    // Right and bottom are exclusive: with cells of 32 by 32, column 2 and row 1 give left 64, top
    // 32, right 96, bottom 64.
    const gpu::rect_t cell{column * e.cell_width, row * e.cell_height, (column + 1) * e.cell_width,
                           (row + 1) * e.cell_height};
    const auto width = static_cast<std::uint32_t>(e.cell_width), height = static_cast<std::uint32_t>(e.cell_height);
    if (hardware) {
        if (!hardware_) {
            if (const gpu::result_t hr = device->create_offscreen_plain_surface(width, height, gpu::fmt::a8r8g8b8,
                                                                                gpu::pool::default_, hardware_);
                gpu::failed(hr))
                return fail("HW Cursor", hr);
        }
        if (const gpu::result_t hr = device->update_surface(*picture_, &cell, *hardware_, nullptr); gpu::failed(hr))
            return fail("HW Cursor", hr);
        // The hot spot belongs to the mode's column, so it is sent again with each new cell, after
        // the cell's pixels are in the surface.
        const cursor_entry_t::point_t hot = e.hot_spots[column];
        if (const gpu::result_t hr = device->set_cursor_properties(static_cast<std::uint32_t>(hot.x),
                                                                   static_cast<std::uint32_t>(hot.y), *hardware_);
            gpu::failed(hr))
            return fail("SetCursorProperties", hr);
        return true;
    }
    if (!software_) {
        if (const gpu::result_t hr = device->create_texture(width, height, 1, 0, format, gpu::pool::default_, software_);
            gpu::failed(hr))
            return fail("SW Cursor", hr);
    }
    // The copy works on surfaces, so the texture's single level is fetched as one; the two calls
    // share one failure path.
    std::shared_ptr<gpu::surface_t> level;
    gpu::result_t hr = software_->surface_level(0, level);
    if (!gpu::failed(hr)) hr = device->update_surface(*picture_, &cell, *level, nullptr);
    if (gpu::failed(hr)) return fail("SW Cursor", hr);
    return true;
}

// A value of -1 stands for "no target" in the target and for "no glide begun" in the start
// position, so both pairs are reset together.
void mouse_cursor_t::stop_auto_move() {
    step_timer_ = 0.0;
    deviations_ = 0;
    ::CursorAutoMove.start_x = ::CursorAutoMove.start_y = -1.0;
    ::CursorAutoMove.target_x = ::CursorAutoMove.target_y = -1;
}

bool mouse_cursor_t::IsCursorAutoMoveActive() const {
    return ProcessSettings().CursorAutoMove != 0 && ::CursorAutoMove.target_x != -1;
}

void mouse_cursor_t::UpdateCursorAutoMove(double dt) {
    cursor_auto_move_t& a = ::CursorAutoMove;
    if (a.target_x == -1) return;
    if (ProcessSettings().CursorAutoMove == 0) {
        a.target_x = a.target_y = -1;
        a.start_x = a.start_y = -1.0;
        deviations_ = 0;
        return;
    }
    platform::window::window_t* window = Shell().main_window;
    // A speed of 0 would divide by 0: it moves as 1 does, straight there.
    const double speed = std::max<std::uint32_t>(ProcessSettings().CursorSpeed, 1);
    // Time left over is carried to the next frame: from an empty timer, 0.04 s runs two steps and
    // keeps about 0.0067 s.
    step_timer_ += dt;
    while (step_timer_ >= auto_move_step) {
        step_timer_ -= auto_move_step;
        if (!window) return stop_auto_move();
        const platform::window::point_t p = window->cursor_pos();
        if (p.x == a.target_x && p.y == a.target_y) return stop_auto_move();
        // start_x and start_y hold where the last step put the pointer, as fractions, so they are
        // rounded before the comparison. After a first deviation the glide goes on from its own
        // position, and undisturbed steps do not clear the count.
        if (a.start_x != -1.0 && (p.x != std::lround(a.start_x) || p.y != std::lround(a.start_y))) {
            // The user moved the mouse: once may be a nudge, twice is a choice.
            if (++deviations_ >= 2) return stop_auto_move();
        }
        if (a.start_x == -1.0) {
            // A new glide: nudges of an earlier one do not count against it.
            a.start_x = p.x;
            a.start_y = p.y;
            deviations_ = 0;
        }
        // Each step covers a fixed share of what remains, so the glide slows down as it nears the
        // target. At speed 10 from 0 to 100 it goes to 10, then 19; once less than 10 is left the
        // step would be under one pixel, and it lands on the target instead of creeping.
        auto advance = [speed](double& position, std::int32_t target) {
            const double step = (target - position) / speed;
            position = std::abs(step) >= 1.0 ? position + step : target;
        };
        // The axes advance separately and may arrive at different steps. Arrival is noticed by the
        // position check at the start of the following step.
        advance(a.start_x, a.target_x);
        advance(a.start_y, a.target_y);
        window->set_cursor_pos({static_cast<std::int32_t>(std::lround(a.start_x)),
                                static_cast<std::int32_t>(std::lround(a.start_y))});
    }
}

// The caller must make sure software_ is set, since it is used below without a check; Frame does
// so.
void mouse_cursor_t::draw_software_cursor() {
    platform::window::window_t* window = Shell().main_window;
    gpu::device_t* device = GetD3DDevice();
    const cursor_entry_t* e = entry();
    if (!window || !device || !e) return;
    const platform::window::point_t p = window->cursor_pos();
    if (p.x < 0 || p.y < 0) return;
    std::int32_t mode = current_mode();
    if (mode < 0 || mode >= cursor_mode_count) mode = 0;
    const cursor_entry_t::point_t hot = e->hot_spots[mode];
    gpu::surface_desc_t desc;
    if (gpu::failed(software_->level_desc(0, desc))) return;
    // The order and types of these fields must match the vertex format set below: transformed
    // position, diffuse colour, one pair of texture coordinates.
    struct vertex_t {
        float x, y, z, rhw;
        std::uint32_t colour;
        float u, v;
    };
    // Half a pixel back, so that each texel lands on its own pixel.
    const float left = static_cast<float>(p.x - hot.x) - 0.5f, top = static_cast<float>(p.y - hot.y) - 0.5f;
    // The size comes from the texture itself, so the coordinates 0 to 1 map one texel to one
    // pixel.
    const float right = left + static_cast<float>(desc.width), bottom = top + static_cast<float>(desc.height);
    const vertex_t quad[4] = {{left, top, 0, 1, 0xFFFFFFFFu, 0, 0},
                              {right, top, 0, 1, 0xFFFFFFFFu, 1, 0},
                              {left, bottom, 0, 1, 0xFFFFFFFFu, 0, 1},
                              {right, bottom, 0, 1, 0xFFFFFFFFu, 1, 1}};
    // The picture's alpha decides how much of the scene shows through. These render states are not
    // put back after the draw.
    device->set_render_state(gpu::rs::alphablendenable, 1);
    device->set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    device->set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    device->set_texture(0, software_);
    device->set_fvf(gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex1);
    if (const gpu::result_t hr = device->draw_primitive_up(gpu::pt::trianglestrip, 2, quad, sizeof(vertex_t));
        gpu::failed(hr))
        log_result("SW Cursor", hr);
    // Unbinds the texture, so later drawing does not pick it up by accident.
    device->set_texture(0, nullptr);
}

void mouse_cursor_t::Frame(double dt) {
    // The engine core's warps read the setting from here.
    ::CursorAutoMove.enabled = ProcessSettings().CursorAutoMove != 0;
    // Building comes first so that the quad shows this frame's cell, and the glide comes before
    // drawing so that the quad sits at the pointer's new place.
    CreateCursor(dt);
    UpdateCursorAutoMove(dt);
    if (software_ && !Shell().dialog_box_mode) draw_software_cursor();
}

// Created on the first call and shared by everyone who asks, including the service below.
mouse_cursor_t& MouseCursor() {
    static mouse_cursor_t cursor;
    return cursor;
}

namespace {

// Holds no state and passes calls on to the one cursor, so replacing the service object loses
// nothing.
class mouse_cursor_service_t final : public cursor_service_t {
public:
    void load_table() override { MouseCursor().LoadCursorTable(); }
    void release_images() override { MouseCursor().ReleaseCursorImages(); }
    bool hardware_usable() override { return MouseCursor().IsHardwareCursorUsable(); }
    void show_hardware(bool show, bool force) override { MouseCursor().ShowHardwareCursor(show, force); }
    // The window system moves its cursor with the pointer by itself.
    void move_hardware(int, int) override {}
    bool custom_picture() override { return MouseCursor().custom_picture(); }
    void frame(double dt) override { MouseCursor().Frame(dt); }
    void set_mode(std::int32_t mode) override { MouseCursor().SetCursorMode(mode); }
    std::int32_t requested_mode() override { return MouseCursor().requested_mode(); }
};

}  // namespace

void InstallCursorService() { CursorService.install(std::make_shared<mouse_cursor_service_t>()); }

}  // namespace shell
