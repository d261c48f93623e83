/*
 * Checks the cursor table's format, the choice of the animated cell and the glide that moves the
 * pointer by itself. The fixture points the program root at a folder of its own, where tests write
 * a table and a picture whose colours encode column and row, so one texel read back tells which
 * cell was drawn. The picture tests load the table, pick a mode and call CreateCursor, whose
 * argument is the time passed in seconds. The glide is steered through the global CursorAutoMove,
 * and drain() runs before the window's position is read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "app/mouse_cursor.h"
#include "app/shell_fixture.h"
#include "files/file_names.h"
#include "platform/image.h"

namespace gpu = platform::gpu;
using shell::cursor_entry_t;

namespace {

// Cells of 8 by 8 in four columns and four rows; each cell is one opaque
// colour that tells its column and row.
constexpr int cell = 8;
// The column and row a cell's colour tells.
std::pair<int, int> cell_of(std::uint32_t argb) { return {(argb >> 16 & 0xFF) / 0x40, (argb >> 8 & 0xFF) / 0x40}; }
using cell_t = std::pair<int, int>;
// The column goes into red and the row into green, each as 0x40 * n + 0x20. The 0x20 keeps the
// value in the middle of its step, so the loss of low bits in a 16-bit texel cannot move it to a
// neighbour: column 2 is 0xA0, and 0xA0 / 0x40 is 2 again.
std::uint32_t cell_colour(int column, int row) {
    return 0xFF000000u | static_cast<std::uint32_t>(0x40 * column + 0x20) << 16 |
           static_cast<std::uint32_t>(0x40 * row + 0x20) << 8;
}

class MouseCursorTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "data");
        std::filesystem::create_directories(program_ / "bmp");
        // Only the program root is replaced; the other roots keep their defaults.
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
        ::CursorAutoMove = cursor_auto_move_t();
    }
    void TearDown() override {
        // The roots are global, so the defaults go back before the base fixture is torn down.
        SetFileNameRoots(DefaultFileNameRoots());
        ShellTest::TearDown();
    }

    static cursor_entry_t picture_entry(std::int32_t frames, std::int32_t milliseconds) {
        cursor_entry_t e;
        e.name = u"Arrow";
        e.picture = u"cursor";
        e.cell_width = e.cell_height = cell;
        for (auto& a : e.animations) a = {frames, milliseconds};
        // Neighbouring modes get different hot spots, all inside the 8 by 8 cell: mode 6 gets (2,
        // 1).
        for (int m = 0; m < shell::cursor_mode_count; ++m) e.hot_spots[m] = {m % 4, 1};
        return e;
    }
    // The extra bytes follow the last record and stand for a file whose length is not a whole
    // number of records.
    void write_table(const std::vector<cursor_entry_t>& table, std::size_t extra = 0) {
        std::vector<std::uint8_t> bytes = shell::EncodeCursorTable(table);
        bytes.resize(bytes.size() + extra, 0xEE);
        std::ofstream(program_ / "data" / "mainCursor.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void write_picture() {
        platform::image::picture_t p;
        p.width = p.height = 4 * cell;
        p.pitch = p.width * 4;
        p.pixels.resize(p.pitch * p.height);
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x) {
                // Integer division turns a pixel into its cell: x = 17 lies in column 2.
                const std::uint32_t c = cell_colour(static_cast<int>(x) / cell, static_cast<int>(y) / cell);
                std::memcpy(&p.pixels[y * p.pitch + x * 4], &c, 4);
            }
        std::vector<std::uint8_t> png;
        // A failed ASSERT leaves only this helper; the calling test goes on, without a picture
        // file.
        ASSERT_TRUE(platform::image::encode_png(p, png));
        std::ofstream(program_ / "bmp" / "cursor.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    // The software cell's top-left texel as ARGB (one bit of alpha).
    static std::uint32_t cell_texel(const shell::mouse_cursor_t& cursor) {
        gpu::locked_rect_t locked;
        EXPECT_FALSE(gpu::failed(cursor.software_texture()->lock_rect(0, locked, nullptr, gpu::lock::readonly)));
        std::uint16_t v = 0;
        // One texel is two bytes: the top bit is alpha, then five bits each of red, green and
        // blue.
        std::memcpy(&v, locked.bits, 2);
        cursor.software_texture()->unlock_rect(0);
        // Repeats the top bits in the low ones so that 31 becomes 255. A stored 20 comes back as
        // 165, which cell_of still reads as 2.
        auto grow = [](std::uint32_t five) { return five << 3 | five >> 2; };
        return (v & 0x8000 ? 0xFF000000u : 0) | grow(v >> 10 & 31) << 16 | grow(v >> 5 & 31) << 8 | grow(v & 31);
    }

    std::filesystem::path program_;
};

TEST(CursorTable, RecordsRoundTripAndAPartialRecordIsIgnored) {
    cursor_entry_t e;
    e.name = u"Pointer";
    e.picture = u"*";
    e.cell_width = 32;
    // The negative values here and in the hot spot show that the fields keep their sign.
    e.cell_height = -1;
    e.hot_spots[15] = {7, -9};
    e.animations[3] = {4, 100};
    std::vector<std::uint8_t> bytes = shell::EncodeCursorTable(std::vector{e, e});
    ASSERT_EQ(bytes.size(), 720u);
    // A record takes 360 bytes, so 1000 bytes hold two records and 280 bytes over, which must not
    // become a third.
    bytes.resize(1000, 0xFF);
    const std::vector<cursor_entry_t> table = shell::ParseCursorTable(bytes);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].name, u"Pointer");
    // A picture named * marks the system cursor, which has no picture file.
    EXPECT_TRUE(table[1].system());
    EXPECT_EQ(table[1].cell_height, -1);
    EXPECT_EQ(table[1].hot_spots[15].y, -9);
    EXPECT_EQ(table[1].animations[3].milliseconds, 100);
}

// A stored image outside the table, negative too, is brought inside it;
// without a table the setting stays.
TEST_F(MouseCursorTest, LoadingKeepsTheStoredImageInsideTheTable) {
    // The highest valid image is records - 1. With two records a stored 5 becomes 1, and so does
    // 0xFFFFFFFF, which is -1 when read as signed; it does not become 0. With no records no file
    // is written and the 5 stays.
    struct case_t {
        std::size_t records;
        std::uint32_t stored, expected;
    } cases[] = {{2, 5, 1}, {2, 0xFFFFFFFFu, 1}, {2, 1, 1}, {3, 0, 0}, {0, 5, 5}};
    for (const case_t& c : cases) {
        // Without this the case of 0 records would load the table of the case before it.
        std::filesystem::remove(program_ / "data" / "mainCursor.dat");
        // The 280 extra bytes are less than one record, so the table's size is still c.records.
        if (c.records) write_table(std::vector(c.records, picture_entry(1, 0)), 1000 - 720);
        ProcessSettings().CursorImage = c.stored;
        shell::mouse_cursor_t cursor;
        cursor.LoadCursorTable();
        EXPECT_EQ(cursor.table().size(), c.records) << c.records;
        EXPECT_EQ(ProcessSettings().CursorImage, c.expected) << c.stored;
        EXPECT_EQ(cursor.cursor_default(), c.expected) << c.stored;
    }
}

TEST_F(MouseCursorTest, FourFramesOfAHundredMillisecondsChangeRowEveryTenthAndWrap) {
    write_table({picture_entry(4, 100)});
    write_picture();
    open_device();
    window_->set_cursor_pos({100, 100});
    drain();
    ProcessSettings().CursorImage = 0;
    shell::mouse_cursor_t cursor;
    cursor.LoadCursorTable();
    // The mode picks the column and the animation's frame picks the row, so mode 2 starts at cell
    // (2, 0).
    cursor.SetCursorMode(2);
    ASSERT_TRUE(cursor.CreateCursor(0));
    ASSERT_TRUE(cursor.software_texture()) << "no colour hardware cursor headless";
    EXPECT_EQ(cell_of(cell_texel(cursor)), cell_t(2, 0));
    std::vector<std::int32_t> rows;
    // Two steps of 0.05 s make one frame of 100 ms. The first step stays in row 0, the second
    // reaches row 1, and the eighth, at 0.4 s, wraps back to row 0.
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(cursor.CreateCursor(0.05));
        rows.push_back(cursor.frame_row());
    }
    EXPECT_EQ(rows, (std::vector<std::int32_t>{0, 1, 1, 2, 2, 3, 3, 0, 0}));
    // The total is now 0.55 s, which is 0.15 s into the second round and so in row 1.
    cursor.CreateCursor(0.1);
    EXPECT_EQ(cell_of(cell_texel(cursor)), cell_t(2, 1));

    // Mode 4 draws the cells of column 0 and rebuilds at once.
    cursor.SetCursorMode(4);
    EXPECT_EQ(cursor.applied_mode(), 2) << "the requested mode is built again";
    cursor.SetCursorMode(4);
    cursor.SetCursorMode(0);
    // No time is added, so the animation keeps its place: the column changes to 0 while the row
    // stays 1.
    ASSERT_TRUE(cursor.CreateCursor(0));
    EXPECT_EQ(cell_of(cell_texel(cursor)), cell_t(0, 1)) << "0.5 s in";

    // A picture that cannot be read falls back to the first entry.
    std::filesystem::remove(program_ / "bmp" / "cursor.png");
    // The images built earlier have to go first, so that the next CreateCursor needs the file
    // again.
    cursor.ReleaseCursorImages();
    cursor.SetCursorMode(1);
    // The only entry is also the first one, so the fallback meets the same missing file and fails
    // as well.
    EXPECT_FALSE(cursor.CreateCursor(0));
    EXPECT_FALSE(cursor.software_texture());
}

TEST_F(MouseCursorTest, TheSystemCursorEntryShowsTheArrowExceptInModesZeroAndFour) {
    // No picture is written for this test: CreateCursor succeeds on the window's own arrow and the
    // software texture stays empty.
    cursor_entry_t e = picture_entry(1, 0);
    e.picture = u"*";
    write_table({e});
    open_device();
    window_->set_cursor_pos({50, 50});
    drain();
    ProcessSettings().CursorImage = 0;
    shell::mouse_cursor_t cursor;
    cursor.LoadCursorTable();
    EXPECT_FALSE(cursor.custom_picture());
    for (std::int32_t mode = 0; mode < shell::cursor_mode_count; ++mode) {
        if (mode == 4) cursor.ReleaseCursorImages();  // the only way to ask for mode 4 itself
        else cursor.SetCursorMode(mode);
        ASSERT_TRUE(cursor.CreateCursor(0)) << mode;
        EXPECT_EQ(window_->system_cursor_shown(), mode != 0 && mode != 4) << mode;
        EXPECT_FALSE(cursor.software_texture());
    }
}

TEST_F(MouseCursorTest, AutomaticMovementClosesAQuarterEachSixtiethAndSnapsAtTheEnd) {
    open_device();
    window_->set_cursor_pos({0, 0});
    drain();
    // Each sixtieth covers a quarter of what is left: 0 to 25, then 25 + 75 / 4 = 43.75, which the
    // window shows as 44. The fraction is lost only in the window's whole pixels.
    ProcessSettings().CursorSpeed = 4;
    shell::mouse_cursor_t cursor;
    ::CursorAutoMove.target_x = 100;
    ::CursorAutoMove.target_y = 8;
    EXPECT_TRUE(cursor.IsCursorAutoMoveActive());
    std::vector<std::int32_t> xs, ys;
    // The limit of 20 steps turns a glide that never arrives into a failure instead of an endless
    // loop.
    for (int i = 0; i < 20 && cursor.IsCursorAutoMoveActive(); ++i) {
        cursor.UpdateCursorAutoMove(1.0 / 60);
        drain();
        xs.push_back(window_->cursor_pos().x);
        ys.push_back(window_->cursor_pos().y);
    }
    // An ASSERT, because the indexing below needs these elements.
    ASSERT_GE(xs.size(), 3u);
    EXPECT_EQ(xs[0], 25);
    EXPECT_EQ(xs[1], 44) << "43.75";
    EXPECT_EQ(ys[0], 2);
    EXPECT_EQ(xs.back(), 100);
    EXPECT_EQ(ys.back(), 8);
    EXPECT_FALSE(cursor.IsCursorAutoMoveActive()) << "stops at the target";
    // A start of -1 means that no glide is under way.
    EXPECT_EQ(::CursorAutoMove.start_x, -1.0);

    // Half a step moves nothing; the step after it does.
    ::CursorAutoMove.target_x = 0;
    // Time is saved up until it makes a whole sixtieth. The two halves together give one step, a
    // quarter of 100, which leads to 75.
    cursor.UpdateCursorAutoMove(0.5 / 60);
    drain();
    EXPECT_EQ(window_->cursor_pos().x, 100);
    cursor.UpdateCursorAutoMove(0.5 / 60);
    drain();
    EXPECT_EQ(window_->cursor_pos().x, 75);
}

TEST_F(MouseCursorTest, TheUsersSecondMoveCancelsTheMovementAndTheSettingOffDropsIt) {
    open_device();
    window_->set_cursor_pos({0, 0});
    drain();
    shell::mouse_cursor_t cursor;
    ::CursorAutoMove.target_x = ::CursorAutoMove.target_y = 400;
    // This first update starts the glide, so the jump that follows counts as the user's and not as
    // the starting point.
    cursor.UpdateCursorAutoMove(1.0 / 60);
    window_->set_cursor_pos({10, 300});
    drain();
    cursor.UpdateCursorAutoMove(1.0 / 60);
    EXPECT_TRUE(cursor.IsCursorAutoMoveActive()) << "one move is tolerated";
    // A new target starts a new glide (its start position dropped, as a
    // warp does): the earlier nudge no longer counts.
    ::CursorAutoMove.target_x = ::CursorAutoMove.target_y = 300;
    ::CursorAutoMove.start_x = ::CursorAutoMove.start_y = -1.0;
    cursor.UpdateCursorAutoMove(1.0 / 60);
    window_->set_cursor_pos({10, 300});
    drain();
    cursor.UpdateCursorAutoMove(1.0 / 60);
    EXPECT_TRUE(cursor.IsCursorAutoMoveActive()) << "the new glide's first nudge is tolerated";
    // The second foreign move within one glide ends it, and the pointer stays at 20, where the
    // user put it.
    window_->set_cursor_pos({20, 20});
    drain();
    cursor.UpdateCursorAutoMove(1.0 / 60);
    EXPECT_FALSE(cursor.IsCursorAutoMoveActive());
    EXPECT_EQ(window_->cursor_pos().x, 20);

    ::CursorAutoMove.target_x = ::CursorAutoMove.target_y = 400;
    // With the setting off a target no longer counts as active; the next update resets it to -1
    // and leaves the pointer alone.
    ProcessSettings().CursorAutoMove = 0;
    EXPECT_FALSE(cursor.IsCursorAutoMoveActive());
    cursor.UpdateCursorAutoMove(1.0 / 60);
    EXPECT_EQ(::CursorAutoMove.target_x, -1);
    drain();
    EXPECT_EQ(window_->cursor_pos().x, 20);
}

}  // namespace
