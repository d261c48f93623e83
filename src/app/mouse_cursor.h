// The game's own mouse cursor: a picture from the cursor table, one cell
// column per cursor mode and one row per animation frame, handed to the
// device as the hardware cursor where colour hardware cursors exist and
// `HWCursor` allows, else drawn by the frame tick as a textured quad. An
// entry whose picture is "*" uses the system cursor. The cursor also moves
// the pointer by itself towards a target the game sets (automatic
// movement). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu.h"

namespace shell {

inline constexpr std::size_t cursor_record_size = 360;
inline constexpr std::int32_t cursor_mode_count = 16;
// The mode that asks for a rebuild; its cells are those of mode 0.
inline constexpr std::int32_t cursor_mode_rebuild = 4;

// One record of "mainCursor.dat" (360 bytes, little-endian, no header).
struct cursor_entry_t {
    std::u16string name;     // what the Game page lists
    std::u16string picture;  // resolved through file table 17; "*" is the system cursor
    std::int32_t cell_width = 0, cell_height = 0;
    struct point_t {
        std::int32_t x = 0, y = 0;
    };
    struct animation_t {
        std::int32_t frames = 0, milliseconds = 0;
    };
    std::array<point_t, cursor_mode_count> hot_spots{};
    std::array<animation_t, cursor_mode_count> animations{};
    bool system() const { return picture == u"*"; }
};

// Whole records only: a trailing partial record is ignored.
std::vector<cursor_entry_t> ParseCursorTable(std::span<const std::uint8_t> bytes);
// The records as the file holds them; texts longer than their fields are
// cut to leave the terminator.
std::vector<std::uint8_t> EncodeCursorTable(std::span<const cursor_entry_t> table);

// The cursor and its process-wide state.
class mouse_cursor_t {
public:
    mouse_cursor_t() = default;
    ~mouse_cursor_t();
    mouse_cursor_t(const mouse_cursor_t&) = delete;
    mouse_cursor_t& operator=(const mouse_cursor_t&) = delete;

    // Start-up: reads "mainCursor.dat", keeps `CursorImage` inside the table
    // and remembers it as the default.
    void LoadCursorTable();
    bool IsHardwareCursorUsable() const;
    platform::gpu::result_t ShowHardwareCursor(bool show, bool force);
    // Builds or updates the cursor for this frame; 0 forces nothing by
    // itself, the applied mode 4 does.
    bool CreateCursor(double dt);
    void SetCursorMode(std::int32_t mode);
    void ReleaseCursorImages();
    void UpdateCursorAutoMove(double dt);
    bool IsCursorAutoMoveActive() const;
    // The frame tick's cursor step: rebuild, auto-move, the software cursor.
    void Frame(double dt);

    const std::vector<cursor_entry_t>& table() const { return table_; }
    std::uint32_t cursor_default() const { return cursor_default_; }
    std::int32_t requested_mode() const { return requested_mode_; }
    std::int32_t applied_mode() const { return applied_mode_; }
    std::int32_t applied_image() const { return applied_image_; }
    std::int32_t frame_row() const { return row_; }
    // The table is not empty and the current entry has a picture.
    bool custom_picture() const;
    const std::shared_ptr<platform::gpu::texture_t>& software_texture() const { return software_; }

private:
    const cursor_entry_t* entry() const;
    std::int32_t current_mode() const;
    bool build_picture(const cursor_entry_t& e, std::int32_t column, std::int32_t row);
    void draw_software_cursor();
    void stop_auto_move();

    std::vector<cursor_entry_t> table_;
    std::uint32_t cursor_default_ = 0;
    std::int32_t requested_mode_ = 0;
    std::int32_t applied_mode_ = cursor_mode_rebuild;
    std::int32_t applied_image_ = -1;
    std::int32_t row_ = 0;
    double animation_time_ = 0.0;
    std::shared_ptr<platform::gpu::surface_t> picture_;   // the entry's whole picture
    std::shared_ptr<platform::gpu::surface_t> hardware_;  // "HW Cursor": one cell, A8R8G8B8
    std::shared_ptr<platform::gpu::texture_t> software_;  // "SW Cursor": one cell
    bool hardware_wanted_ = false, hardware_shown_ = false;
    // The automatic movement's target and position live in the engine
    // core's CursorAutoMove; these two are the shell's own.
    double step_timer_ = 0.0;
    std::int32_t deviations_ = 0;
};

// The process-wide cursor.
mouse_cursor_t& MouseCursor();

// Installs the cursor service over MouseCursor().
void InstallCursorService();

}  // namespace shell
