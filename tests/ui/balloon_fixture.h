// Balloons over the graphics tests' device: a program folder of the test's
// own whose "bmp\balloon.png" is a 64 by 64 frame picture with one colour
// per 16-pixel cell, so every piece shows where it came from.
#pragma once

#include <filesystem>
#include <string>

#include "files/file_names.h"
#include "files/pak_archive.h"
#include "graphics/program_folder_fixture.h"
#include "ui/widget/balloon.h"

// The colour of cell (column, row) of the frame picture.
constexpr std::uint32_t cell_colour(int column, int row) {
    return 0xFF000000u | std::uint32_t(40 + 60 * column) << 16 | std::uint32_t(40 + 60 * row) << 8 | 0x80u;
}

class BalloonTest : public ProgramFolderTest {
protected:
    void TearDown() override {
        while (!ui::BalloonList().empty()) ui::DeleteBalloon(ui::BalloonList().front());
        ProgramFolderTest::TearDown();
    }

    void write_frame_picture() {
        const std::u16string path = write_picture("frame.png", 64, 64, [](std::uint32_t x, std::uint32_t y) {
            return cell_colour(int(x / 16), int(y / 16));
        });
        std::filesystem::copy_file(platform::text::utf16_to_utf8(path), program_ / "bmp" / "balloon.png");
    }

    // A font of a known pixel height, so sizes need no face's metrics.
    static graphics::D3DFontDesc font_of(std::int32_t height) {
        graphics::D3DFontDesc desc;
        desc.font = UiText::interface_font()[0].logfont;
        desc.font.lfHeight = height;
        return desc;
    }

};
