// The grid menu's drawing: frame, scroll bars and arrows through their
// appearances, the cursor, then every visible cell and label through the
// cell callback under the clip of its region; and the hovered cell's
// balloon.
#include "ui/menu/menu2.h"

#include "olib/device_guards.h"

namespace menu2 {

namespace {

namespace rs = platform::gpu::rs;
using orvik::graphic::keep;
using orvik::graphic::texture_guard_t;

constexpr std::uint32_t appearance_alpha_reference = 128;

}  // namespace

std::int32_t CMenu2::DrawState() {
    if (!IsInTopGroup()) return 2;
    return top ? 0 : 1;
}

void CMenu2::Draw(bool stencil_pass) {
    // A callback may drop the owner's last reference: the menu outlives
    // this call so the registry's walk never meets a freed widget.
    const auto self = KeepAlive();
    if (callbacks.before_draw) {
        PrepareLayout();
        bool go_on;
        {
            texture_guard_t texture(keep);
            go_on = callbacks.before_draw(*this, stencil_pass);
        }
        if (!go_on) return;
    }
    PrepareLayout();
    {
        render_state_guard_t alpha_reference(rs::alpharef, appearance_alpha_reference);
        if (frame_shown && frame.appearance) {
            frame.appearance->suppress_blur = stencil_pass;
            frame.appearance->Render(frame.placement);
        }
        if (scroll_bars_enabled || arrows_enabled) {
            // Point sampling keeps pixel-exact parts crisp; a scaled look
            // needs filtering.
            CTextureFilterScope filter(appearance_scale != 1.0f ? platform::gpu::texf::linear
                                                                : platform::gpu::texf::point);
            for (int i = 0; i < 2; ++i)
                if (bar_shown[i] && bars[i].appearance) bars[i].appearance->Render(bars[i].placement);
            // Left, right, up, down.
            for (int i : {1, 3, 0, 2})
                if (arrow_shown[i] && arrows[i].appearance) arrows[i].appearance->Render(arrows[i].placement);
        }
    }
    if (!stencil_pass && GetFont()) DrawContent();
    if (callbacks.after_draw) {
        texture_guard_t texture(keep);
        callbacks.after_draw(*this, stencil_pass);
    }
}

void CMenu2::DrawContent() {
    const SMenuLayout& l = layout;
    texture_guard_t texture(keep);
    CDrawClip clip;
    clip.SetRegion(l.body_clip.rects);

    if (cursor_drawn && cursor_appearance && cursor.column >= l.first_visible[0] && cursor.row >= l.first_visible[1] &&
        cursor_placement.x < l.body_limit[0] && cursor_placement.y < l.body_limit[1]) {
        if (Dirty() & menu_dirty::cursor_size) {
            Dirty() &= ~menu_dirty::cursor_size;
            cursor_size[0] = cursor_appearance->span ? l.body_limit[0] - l.cells_origin[0] : l.pitch[0];
            cursor_size[1] = l.pitch[1];
            cursor_appearance->SetSize(cursor_size[0], cursor_size[1]);
        }
        if (cursor_appearance->span) {
            SPlacement spanning = cursor_placement;
            spanning.x = l.cells_origin[0];
            spanning.matrix_pointer = nullptr;
            cursor_appearance->Render(spanning);
        } else {
            cursor_appearance->Render(cursor_placement);
        }
    }

    if (!callbacks.draw_cell) return;
    CMenu2Item::SDrawParam param;
    param.font = font.get();
    param.state = DrawState();
    param.clip = &clip;
    // Saved once for every cell, not per cell.
    render_state_guard_t z_write(rs::zwriteenable, 0), alpha_test(rs::alphatestenable, 1),
        alpha_function(rs::alphafunc, platform::gpu::cmp::greater), alpha_reference(rs::alpharef, 0);
    const auto draw = [&](CMenu2Item* item, Grid cell, float x, float y, float w, float h) {
        clip.Apply();
        param.item = item;
        param.cell = cell;
        param.x = x;
        param.y = y;
        param.width = w;
        param.height = h;
        callbacks.draw_cell(*this, param);
    };

    // Only cells whose top-left corner lies inside the body. A drawer may
    // change the columns, so each cell is looked up afresh after a call.
    float x = l.cells_origin[0];
    for (std::int32_t c = std::max(l.first_visible[0], 0); c < std::int32_t(columns.size()) && x < l.body_limit[0];
         ++c) {
        float y = l.cells_origin[1];
        for (std::int32_t r = std::max(l.first_visible[1], 0);
             c < std::int32_t(columns.size()) && r < std::int32_t(columns[std::size_t(c)].cells.size()) &&
             y < l.body_limit[1];
             ++r) {
            draw(&columns[std::size_t(c)].cells[std::size_t(r)], {c, r}, x, y, l.pitch[0], l.pitch[1]);
            y += l.pitch[1];
        }
        x += l.pitch[0];
    }

    if (l.row_label_cell[0] != 0 && l.pitch[0] > 0 && l.first_visible[1] < std::int32_t(row_labels.size())) {
        clip.SetRegion(l.row_label_clip.rects);
        const float lx = l.row_label_origin[0];
        float y = l.row_label_origin[1];
        for (std::int32_t r = std::max(l.first_visible[1], 0); r < std::int32_t(row_labels.size()) && y < l.body_limit[1];
             ++r) {
            draw(&row_labels[std::size_t(r)], {-1, r}, lx, y, l.row_label_cell[0], l.pitch[1]);
            y += l.pitch[1];
        }
    }

    if (l.column_label_cell[1] != 0 && l.pitch[1] > 0) {
        clip.SetRegion(l.column_label_clip.rects);
        float lx = l.column_label_origin[0];
        const float y = l.column_label_origin[1];
        for (std::int32_t c = std::max(l.first_visible[0], 0); c < std::int32_t(columns.size()) && lx < l.body_limit[0];
             ++c) {
            draw(&columns[std::size_t(c)].label, {c, -1}, lx, y, l.pitch[0], l.column_label_cell[1]);
            lx += l.pitch[0];
        }
    }
    // The guards put back the render states, then the clip, then the texture.
}

void CMenu2::UpdateBalloon(const Grid& hover) {
    if (!callbacks.make_balloon) return;
    if (hover.column == balloon_column && hover.row == balloon_row) return;
    balloon_column = hover.column;
    balloon_row = hover.row;
    // Drops the pending request or the shown balloon, whichever it names.
    CWidgets::GetTopLevel()->DismissBalloon(balloon);
    balloon = 0;
    // Labels, scroll parts and misses have no balloon.
    if (hover.column < 0) return;
    MarkDirty(menu_dirty::cell_fetched);
    CMenu2Item* cell = GetCell(hover);
    if (!cell) return;
    const rect_f r = GetCellRect(hover);
    CMenu2Item::SBalloonParam param;
    param.item = cell;
    param.state = DrawState();
    param.x = r.left;
    param.y = r.top;
    param.width = r.right - r.left;
    param.height = r.bottom - r.top;
    balloon = callbacks.make_balloon(*this, param);
}

}  // namespace menu2
