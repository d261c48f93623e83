/*
 * Places a message window and builds the sprite that frames it. PrepareMessageFrame reads the
 * metrics, works out the anchor y, writes the default layout into a window whose text_top is still
 * 0, creates the sprite and lets its locator points overwrite parts of that layout. For window 0
 * it then builds the buttons and derives their two y limits, which must come last because they use
 * the final text and window tops. A window that already has its sprite is left alone.
 */
#include "adv/message_frame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "adv/message_buttons.h"
#include "adv/message_windows.h"
#include "app/shell_state.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "olib/shell_services.h"

namespace adv {

namespace {

constexpr std::int32_t design_width = 1280;
constexpr std::uint32_t play_once = graphics::sprite_flag::playing;

// Whether the default frame sprite file is there, asked once per process.
enum class file_test_t { unasked, present, missing };
file_test_t frame_file_test = file_test_t::unasked;
bool default_frame_exists() {
    if (frame_file_test == file_test_t::unasked) {
        const char16_t* path = CreateFileName(DataFileNames, 5, u"message");
        // A null or empty path counts as missing, and the answer stands until
        // ForgetMessageFrameFileTest, so a file added later goes unseen.
        frame_file_test = path && *path && FileExists(path) ? file_test_t::present : file_test_t::missing;
    }
    return frame_file_test == file_test_t::present;
}

// The default layout, before the frame sprite's locator points replace parts of it.
void write_default_layout(MessageWindowRecord& w, const frame_metrics_t& m, std::int32_t ya) {
    const std::int32_t a = MessageCellHeight(m.font_height);
    const std::int32_t g = static_cast<std::int32_t>(1.45 * a);
    // Centres 28 cells in the fixed width, whatever the viewport. At font height 25, a = 27, g =
    // 39 and c = (1280 - 756) / 2 = 262; with ya = 720 the window top is 558 and the text top 584.
    const std::int32_t c = (design_width - 28 * a) / 2;
    w.frame_x = m.left;
    w.frame_y = ya;
    w.icon_x = c + 29 * a;
    w.icon_y = static_cast<std::int32_t>(ya - g / 2 + 2.0 * m.scale);
    w.layout_value = c;
    w.window_top = ya - 4 * g - g / 2 + a / 2;
    w.text_left = c;
    w.text_top = ya - 3 * g - g / 2;
    w.layout_flag = 0;
}

// The frame sprite's locator points refine the default layout: 0 the mode
// icon, 1 the name's x and the window top, 2 the text's origin, 3 the
// markers. The x of points 1 and 2, like the default's, is not shifted by
// the viewport's left edge.
void apply_locator_points(MessageWindowRecord& w, const graphics::ISprite& sprite, const frame_metrics_t& m,
                          std::int32_t ya) {
    const auto points = sprite.LocatorPoints();
    const std::int32_t a = MessageCellHeight(m.font_height);
    const auto scaled = [&](std::int16_t v) { return static_cast<std::int32_t>(std::trunc(v * m.scale)); };
    for (std::size_t i = 0; i < points.size() && i < 4; ++i) {
        const std::int32_t x = scaled(points[i].x), y = scaled(points[i].y);
        switch (i) {
        case 0:
            w.icon_x = x + m.left;
            w.icon_y = y + ya;
            break;
        case 1:
            w.layout_value = x;
            w.window_top = y - a / 2 + ya;
            break;
        case 2:
            w.text_left = x;
            w.text_top = y + ya;
            break;
        default:
            // The default layout sets no marker position, so with fewer than four points these
            // fields keep their earlier values.
            w.marker_x = x + m.left;
            w.marker_y = y + ya;
            break;
        }
    }
}

}  // namespace

frame_metrics_t CurrentFrameMetrics() {
    frame_metrics_t m;
    m.font_height = shell::Shell().base_text_height;
    m.scale = shell::Shell().screen_scale;
    m.left = GameViewportRect.left;
    m.top = GameViewportRect.top;
    m.right = GameViewportRect.right;
    m.bottom = GameViewportRect.bottom;
    return m;
}

std::int32_t MessageCellHeight(std::int32_t font_height) { return static_cast<std::int32_t>(1.1 * font_height); }

std::int32_t MessageWindowAnchor(const frame_metrics_t& m, std::int32_t window) {
    if (window != 1) return m.bottom;
    const std::int32_t a = MessageCellHeight(m.font_height);
    const std::int32_t g = static_cast<std::int32_t>(1.45 * a);
    // This is the default layout's window_top formula solved for ya, so window 1's default top
    // lands at m.top + 3 * a.
    return m.top + 3 * a - a / 2 + 4 * g + g / 2;
}

std::int32_t MessageLineStep(std::int32_t font_object_height, std::int32_t font_height) {
    const std::int32_t a = MessageCellHeight(font_height);
    // The gap between lines stays g - a whatever the font: at font height 25 it is 12, so a font
    // 33 high steps 45.
    return font_object_height - a + static_cast<std::int32_t>(1.45 * a);
}

void ForgetMessageFrameFileTest() { frame_file_test = file_test_t::unasked; }

bool PrepareMessageFrame() {
    auto& windows = MessageWindows();
    const std::int32_t index = windows.current == 1 ? 1 : 0;
    MessageWindowRecord& w = windows.windows[index];
    if (w.frame_sprite) return true;
    // Window 0 comes first, built by a recursive call that picks its window from windows.current;
    // the index is put back afterwards. Its failure does not stop window 1.
    if (index == 1 && !windows.windows[0].frame_sprite) {
        windows.current = 0;
        (void)PrepareMessageFrame();
        windows.current = index;
    }
    const frame_metrics_t m = CurrentFrameMetrics();
    const std::int32_t ya = MessageWindowAnchor(m, index);
    // Noted before the default is written, because that makes text_top nonzero. A layout set
    // earlier is kept from the locator points too.
    const bool lay_out = w.text_top == 0;
    if (lay_out) write_default_layout(w, m, ya);
    if (index == 0) ForgetButtonBarLayout();

    std::u16string name = w.sprite_name;
    if (name.empty()) {
        if (!default_frame_exists()) return false;
        name = u"message";
    }
    if (name == u"*") return false;
    auto sprite = graphics::CreateSprite(name.c_str(), 0);
    if (!sprite) return false;
    (void)sprite->Play("FRAME", play_once, 0.0);
    sprite->texture_filter = m.scale == 1.0 ? platform::gpu::texf::point : platform::gpu::texf::linear;
    sprite->scale = {float(m.scale), float(m.scale), float(m.scale)};
    sprite->flags |= graphics::sprite_flag::auto_draw;
    sprite->position = {float(m.left), float(ya), 0.0f};
    w.frame_sprite = std::move(sprite);
    if (lay_out) apply_locator_points(w, *w.frame_sprite, m, ya);
    if (index == 0) {
        BuildMessageButtons(*w.frame_sprite, name);
        // A horizontal bar below this line stands at the bottom; choice
        // menus keep above the window and its bar.
        const std::int32_t g = static_cast<std::int32_t>(1.45 * MessageCellHeight(m.font_height));
        auto& buttons = MessageButtons();
        buttons.side_divider = w.text_top + g;
        // With a window top of 558 and a bottom of 720 this is 396: as far above the window's top
        // as the viewport bottom is below it.
        buttons.choice_bottom_limit = 2 * std::min(w.window_top, w.text_top) - m.bottom;
    }
    return true;
}

}  // namespace adv
