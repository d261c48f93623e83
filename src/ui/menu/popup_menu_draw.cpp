// The popup menus' drawing: each menu's frame pictures, blurred background,
// scroll controls, highlight and item texts, and all menus in depth order
// over the scene.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "app/d3d_application.h"
#include "files/language.h"
#include "graphics/bokeh.h"
#include "olib/device_guards.h"
#include "olib/shell_services.h"
#include "ui/menu/draw_guards.h"
#include "ui/menu/popup_menu.h"

namespace {

namespace gpu = platform::gpu;
using orvik::graphic::render_state_guard_t;
using orvik::graphic::sampler_state_guard_t;
using rect_t = CMenu::rect_t;

// Depth of the first menu drawn, and the step between layers.
constexpr float depth_step = 0.01f;
// The focused menu covers the others wherever its pixels reach this alpha.
constexpr std::uint32_t cover_alpha = 0x60;
// Item texts and the highlight pass every pixel drawn at all.
constexpr std::uint32_t item_alpha = 1;
// The highlight: an additive blue whose strength pulses with |cos(2t)|.
constexpr std::uint32_t highlight_rgb = 0x0000A0;
// Since |cos| repeats every half turn, the pulse has a period of pi/2, about 1.57 seconds, and
// stands at full strength when the highlight time is 0.
constexpr double highlight_speed = 2.0;
// The pointer stays this far inside the row it follows.
constexpr std::int32_t pointer_inset = 8;
constexpr std::uint32_t white = 0xFFFFFFFF;

// Rounds toward zero. Scaled frame sizes go through here before they are added up, so neighbouring
// pieces are placed with the same whole numbers: a border of 5 at item height 20 gives 3.33, hence
// 3 pixels, wherever it is used.
std::int32_t PopupMenuDrawTrunc(double v) { return std::int32_t(v); }

rect_t Moved(rect_t r, std::int32_t dx, std::int32_t dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// The source is in texels and may be larger than the picture; the addressing mode then decides
// whether it repeats. An empty picture draws nothing.
void Quad(const graphics::texture_ptr& picture, const rect_t& destination, const rect_t& source, std::uint32_t color) {
    if (picture) graphics::DrawTextureQuadV(picture.get(), destination, &source, color, 0.0f);
}

// A callback may destroy the menu it speaks for.
bool Listed(const CMenu* menu) {
    // Compares addresses without reading the menu, so it may be asked with a pointer, even this,
    // whose menu was just destroyed.
    const auto& menus = CMenu::Menus();
    return std::find(menus.begin(), menus.end(), menu) != menus.end();
}

// Point filtering suits texels that land 1:1 on pixels. The exact comparison works because an item
// height of 30 divided by 30 is exactly 1.
std::uint32_t FilterFor(float frame_scale) {
    return DisplayScale == 1.0 && frame_scale == 1.0f ? gpu::texf::point : gpu::texf::linear;
}

}  // namespace

void CMenu::Draw() {
    if (flags & popup_flag::hidden) return;
    // Set before any callback runs: DrawAll restarts its walk after each menu and relies on this
    // bit to pass over those already done, a finished one included.
    flags |= popup_flag::drawn;
    if (flags & popup_flag::finished) {
        flags &= ~popup_flag::selection_changed;
        return;
    }
    // The callback may have destroyed the menu, so nothing of it is read until Listed has
    // answered. When the owner drew the menu, selection_changed stays set and no after_draw
    // follows.
    if (CallSelectCallback(popup_event::draw, 0) != 0 || !Listed(this)) return;
    if (!DrawParts()) return;
    // Cleared after the parts, since DrawItems reads it to decide whether the pointer should
    // follow the selection.
    flags &= ~popup_flag::selection_changed;
    // Stays the last statement: this callback too may destroy the menu.
    CallSelectCallback(popup_event::after_draw, 0);
}

// Sets up the device state, then draws back to front: frame, scroll controls, items. The pieces
// share one depth, so this order decides what lies on top.
bool CMenu::DrawParts() {
    // Put back when the menu is done, so the draws after it do not inherit
    // its addressing or blending.
    sampler_state_guard_t address_u(0, gpu::samp::addressu, gpu::taddress::clamp);
    sampler_state_guard_t address_v(0, gpu::samp::addressv, gpu::taddress::clamp);
    render_state_guard_t blending(gpu::rs::alphablendenable, 1);
    render_state_guard_t source_blend(gpu::rs::srcblend, gpu::blend::srcalpha);
    render_state_guard_t destination_blend(gpu::rs::destblend, gpu::blend::invsrcalpha);
    // Given no value of its own: the frame is drawn with the reference DrawAll set, and DrawItems
    // then lowers it directly, which this guard undoes.
    render_state_guard_t alpha_reference(gpu::rs::alpharef);
    orvik::graphic::texture_guard_t texture(orvik::graphic::keep);
    orvik::graphic::fvf_guard_t format(orvik::graphic::keep);
    // The font is made at the first draw that needs one. A menu without items needs none and still
    // shows its frame.
    if (!items.empty() && !font) {
        SetFont(font_description);
        if (!font) return false;
    }
    // An item height of 45 gives 1.5. It scales borders, corners and controls; the inner rectangle
    // is already in screen pixels and is not scaled.
    const float scale = float(item_height) / float(unscaled_item_height);
    orvik::graphic::sampler_filter_guard_t filter(FilterFor(scale));
    DrawFrame(scale);
    DrawScrollControls(scale);
    return DrawItems();
}

// Builds the frame around the inner rectangle: picture 0 is the background, 3 holds the four
// corners, 1 the left and right edges, 2 the top and bottom edges. Names ending in s are the
// scaled screen sizes, the unscaled ones address texels.
void CMenu::DrawFrame(float s) {
    const auto& M = Metrics();
    const std::int32_t w = inner.right - inner.left, h = inner.bottom - inner.top;
    const std::int32_t L = inner.left, T = inner.top;
    const std::int32_t bs = PopupMenuDrawTrunc(border_width * s), bhs = PopupMenuDrawTrunc(border_height * s);
    const std::int32_t cs = PopupMenuDrawTrunc(corner_width * s), chs = PopupMenuDrawTrunc(corner_height * s);
    gpu::device_t* device = shell::GetD3DDevice();

    if (!(flags & popup_flag::no_background)) {
        // Wrapped for the rest of the frame, so longer edges repeat too.
        if (device) {
            // Set without a guard, as the addressing guards in DrawParts restore it. Without a
            // background this is skipped, and the edges below are drawn with clamped addressing.
            device->set_sampler_state(0, gpu::samp::addressu, gpu::taddress::wrap);
            device->set_sampler_state(0, gpu::samp::addressv, gpu::taddress::wrap);
        }
        if (frame_pictures[0]) {
            // The metrics inset the background from the frame's outer edge. With borders of 8,
            // left and right metrics of 2, w = 200 and scale 1, the source runs from 2 to 214 and
            // the destination from L - 6 to L + 206, so texels map 1:1 and the picture repeats
            // where it is narrower.
            const rect_t source{M[background_left], M[background_top], 2 * border_width - M[background_right] + w,
                                2 * border_height - M[background_bottom] + h};
            const rect_t destination =
                Moved({PopupMenuDrawTrunc(M[background_left] * s), PopupMenuDrawTrunc(M[background_top] * s),
                       2 * bs - PopupMenuDrawTrunc(M[background_right] * s) + w, 2 * bhs - PopupMenuDrawTrunc(M[background_bottom] * s) + h},
                      L - bs, T - bhs);
            // Drawn before the background picture so that it lies beneath it. The top byte of the
            // colour gives the strength: 0xFF is 1.0, 0x80 about 0.5.
            if (flags & popup_flag::blur) {
                menu2::bokeh_t::Draw(blur_holder, destination, float(color >> 24) / 255.0f);
                flags |= popup_flag::blur_active;
            } else if (flags & popup_flag::blur_active) {
                // blur_active remembers that an earlier draw used the blur, so the holder is let
                // go once, at the first background drawn after the flag was cleared.
                flags &= ~popup_flag::blur_active;
                blur_holder.reset();
            }
            Quad(frame_pictures[0], destination, source, color);
        }
    }
    if (flags & popup_flag::no_edges) return;
    // The corner pieces sit in the picture's own four corners: in a picture 16 wide with corners
    // of 8, the right-hand pieces start at texel 8.
    if (const graphics::texture_ptr& p = frame_pictures[3]; p && corner_width != 0 && corner_height != 0) {
        const std::int32_t right = std::int32_t(p->level_width) - corner_width;
        const std::int32_t bottom = std::int32_t(p->level_height) - corner_height;
        const rect_t source{0, 0, corner_width, corner_height}, size{0, 0, cs, chs};
        Quad(p, Moved(size, L - bs, T - bhs), source, color);
        Quad(p, Moved(size, L - cs + w + bs, T - bhs), Moved(source, right, 0), color);
        Quad(p, Moved(size, L - bs, T - chs + h + bhs), Moved(source, 0, bottom), color);
        Quad(p, Moved(size, L - cs + w + bs, T - chs + h + bhs), Moved(source, right, bottom), color);
    }
    // The source is as long as the inner rectangle, not the picture, so the pattern repeats along
    // the edge instead of stretching; across the edge it scales from border_width to bs. The right
    // edge comes from the picture's last border_width columns.
    if (const graphics::texture_ptr& p = frame_pictures[1]; p && border_width != 0) {
        const rect_t source{0, 0, border_width, h}, size{0, 0, bs, h};
        Quad(p, Moved(size, L - bs, T - bhs + chs), source, color);
        Quad(p, Moved(size, L - bs + w + cs, T - bhs + chs), Moved(source, std::int32_t(p->level_width) - border_width, 0),
             color);
    }
    // As for the side edges, turned: the length repeats, the thickness scales, and the bottom edge
    // comes from the picture's last rows.
    if (const graphics::texture_ptr& p = frame_pictures[2]; p && border_height != 0) {
        const rect_t source{0, 0, w, border_height}, size{0, 0, w, bhs};
        Quad(p, Moved(size, L - bs + cs, T - bhs), source, color);
        Quad(p, Moved(size, L - bs + cs, T - bhs + h + chs),
             Moved(source, 0, std::int32_t(p->level_height) - border_height), color);
    }
}

void CMenu::DrawScrollControls(float s) {
    // Emptied before any early return, so a control not drawn this time leaves no old rectangle
    // behind.
    thumb_rect = up_arrow_rect = down_arrow_rect = {};
    const graphics::texture_ptr& p = frame_pictures[4];
    if (items.size() <= 1 || !p) return;
    const auto& M = Metrics();
    const std::int32_t w = inner.right - inner.left, ch = inner.bottom - inner.top;
    const std::int32_t L = inner.left, T = inner.top;
    // Picture 4 is a sheet of two by two cells: thumb caps top left, thumb body top right, down
    // arrow bottom left, up arrow bottom right.
    const std::int32_t hx = std::int32_t(p->level_width) / 2, hy = std::int32_t(p->level_height) / 2;
    const std::int32_t hxs = PopupMenuDrawTrunc(hx * s), hys = PopupMenuDrawTrunc(hy * s);
    const auto last = std::int32_t(items.size()) - 1;

    constexpr std::uint32_t no_thumb = popup_flag::finished | popup_flag::no_thumb | popup_flag::disabled;
    if (!(flags & no_thumb) && ch < content_height && item_height > 0) {
        // The thumb body is hys high at most. Only a menu shorter than content_height /
        // item_height plus hys gets the proportional height: with ch = 40, content 900, items of
        // 30 and hys = 16, 40 is below 46 and the height is 40 * 40 / 900 = 1.
        const std::int32_t height =
            ch < content_height / item_height + hys ? std::min(ch * ch / content_height, hys) : hys;
        const std::int32_t travel = std::max(1, content_height - ch);
        // Scroll 0 puts the body at the top and the largest scroll at ch - height. With ch = 300,
        // content 900, height 16 and scroll 300 the offset is 284 * 300 / 600 = 142. The product
        // is taken in 64 bits so that long lists do not overflow it.
        const rect_t thumb = Moved({0, 0, hxs, height}, PopupMenuDrawTrunc(M[thumb_x] * s + 0.5) + L + w,
                                   PopupMenuDrawTrunc(M[thumb_y] * s + 0.5) + std::int32_t(std::int64_t(ch - height) * scroll / travel) + T);
        if (height > 0) {
            Quad(p, thumb, {hx, 1, 2 * hx, hy - 1}, white);
            Quad(p, {thumb.left, thumb.top - hys / 2, thumb.right, thumb.top}, {0, 0, hx, hy / 2}, white);
            Quad(p, {thumb.left, thumb.bottom, thumb.right, thumb.bottom + hys / 2}, {0, hy / 2, hx, hy}, white);
        }
        // The kept rectangle takes in the caps above and below the body.
        thumb_rect = {thumb.left, thumb.top - hys / 2, thumb.right, thumb.bottom + hys / 2};
    }
    constexpr std::uint32_t no_arrows = popup_flag::finished | popup_flag::no_arrows | popup_flag::disabled;
    if (flags & no_arrows) return;
    // Needs both content below the view and a current item other than the last. The arrow hangs
    // below the inner rectangle; the up arrow, under the mirrored condition, stands above it.
    if (scroll + ch < content_height && current != last) {
        down_arrow_rect = Moved({0, 0, hxs, hys}, PopupMenuDrawTrunc(M[down_arrow_x] * s) + w / 2 - hxs / 2 + down_offset[0] + L,
                                PopupMenuDrawTrunc(M[down_arrow_y] * s) + down_offset[1] + T + ch);
        Quad(p, down_arrow_rect, {0, hy, hx, 2 * hy}, white);
    }
    if (scroll > 0 && current != 0) {
        up_arrow_rect = Moved({0, 0, hxs, hys}, PopupMenuDrawTrunc(M[up_arrow_x] * s) + w / 2 - hxs / 2 + up_offset[0] + L,
                              PopupMenuDrawTrunc(M[up_arrow_y] * s) + up_offset[1] - hys + T);
        Quad(p, up_arrow_rect, {hx, hy, 2 * hx, 2 * hy}, white);
    }
}

bool CMenu::DrawItems() {
    gpu::device_t* device = shell::GetD3DDevice();
    // No rows can be placed without a height, and the modulo below would divide by zero. True
    // still means that the menu exists.
    if (!device || item_height <= 0) return true;
    // These are set directly and restored by the guards of DrawParts. The low reference keeps the
    // faint edges of glyphs, which the frame's reference would drop.
    device->set_render_state(gpu::rs::alpharef, item_alpha);
    device->set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    device->set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    const std::int32_t w = inner.right - inner.left, ch = inner.bottom - inner.top;
    const std::int32_t L = inner.left, T = inner.top, visible_end = T + ch;
    // Scroll 100 with items of 30 starts at 90, so the top row is whole. With smooth scrolling it
    // starts at 100, and item 3 begins 10 pixels above the view.
    const std::int32_t first = (flags & popup_flag::smooth_scroll) ? scroll : scroll - scroll % item_height;
    shared_state_t& shared = Shared();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::int32_t top = T - first + std::int32_t(i) * item_height, bottom = top + item_height;
        if (bottom <= T) continue;
        if (top >= visible_end) break;
        const rect_t visible{L, std::max(top, T), L + w, std::min(bottom, visible_end)};
        const item_t& item = *items[i];
        if (shared.focused == this && !(flags & popup_flag::stopped) && std::int32_t(i) == current &&
            !(item.flags & popup_item_flag::no_highlight)) {
            {
                // The highlight adds to what is there: at strength 128 it raises blue by 160 * 128
                // / 255, about 80. Alpha testing is off so that the faint part of the pulse is not
                // cut, and the depth buffer is left alone.
                render_state_guard_t depth(gpu::rs::zenable, 0), depth_write(gpu::rs::zwriteenable, 0);
                render_state_guard_t alpha_test(gpu::rs::alphatestenable, 0);
                render_state_guard_t additive(gpu::rs::destblend, gpu::blend::one);
                const auto strength = std::uint32_t(std::abs(std::cos(highlight_speed * shared.highlight_time)) * 255);
                shell::D3D_ColorFillRect(&visible, strength << 24 | highlight_rgb);
            }
            if (flags & popup_flag::selection_changed) {
                const std::int32_t centre = (visible.top + visible.bottom) / 2;
                if ((flags & (popup_flag::key_moved | popup_flag::key_or_pad_moved)) &&
                    shared.pressed_part == part_none) {
                    // After a key or pad move the cursor jumps to the row's last pixel column,
                    // unless a scroll part is held. Any pending position is dropped so that it
                    // cannot compete with the jump.
                    SetCursorClientPosition(visible.right - 1, centre);
                    shared.pending.x = shared.pending.y = -1;
                    flags &= ~popup_flag::key_or_pad_moved;
                } else {
                    std::int32_t px = 0, py = 0;
                    if (!GetCursorClientPosition(px, py)) px = visible.left + pointer_inset;
                    // Keeps the pointer's own x where it can: in a row from 100 to 300 it is held
                    // to 108 to 292. The inner max keeps the upper bound from falling below the
                    // lower one in rows narrower than 16, which std::clamp does not allow.
                    shared.pending.x = std::clamp(px, visible.left + pointer_inset,
                                                  std::max(visible.left + pointer_inset, visible.right - pointer_inset));
                    shared.pending.y = centre;
                }
                shared.pending.drag = false;
            }
        }
        const rect_t row{L, top, L + item.extent.right, bottom};
        // False means that a callback destroyed the menu, so the loop must not touch items again.
        if (!DrawItemText(std::int32_t(i), row, visible)) return false;
    }
    return true;
}

bool CMenu::DrawItemText(std::int32_t index, const rect_t& row, const rect_t& visible) {
    item_t& item = *items[std::size_t(index)];
    // Lives on the stack: the pointer the callback receives is good only during that call.
    item_draw_t about{index, row, &item};
    const std::int32_t owner_drew = CallSelectCallback(popup_event::draw_item, reinterpret_cast<std::intptr_t>(&about));
    // Checked ahead of the callback's answer, because item and font belong to a menu that may be
    // gone.
    if (!Listed(this)) return false;
    if (owner_drew != 0 || item.text.empty() || !font) return true;
    const std::int32_t cw = inner.right - inner.left, visible_height = visible.bottom - visible.top;
    graphics::shared_font_t& fitted = fitted_fonts[std::size_t(index)];
    if (fit_text && !fitted) {
        const graphics::size32_t size = font->MeasureText(item.text);
        if ((size.cx > cw || size.cy > visible_height) && size.cx > 0 && size.cy > 0) {
            graphics::D3DFontDesc smaller = font_description;
            auto& logfont = smaller.font;
            const std::int32_t height = std::abs(logfont.lfHeight);
            // A width of 0 asks for the font's default proportions, so half the height stands in
            // as a starting value that can be scaled down.
            std::int32_t width = logfont.lfWidth != 0 ? logfont.lfWidth : height / 2;
            std::int32_t new_height = height;
            // Each direction shrinks on its own: a width of 10 for text 200 wide in a space of 150
            // becomes 7. The floor of 1 matters because 0 would mean the default width again.
            if (size.cx > cw) width = std::max(1, std::int32_t(double(width) * cw / size.cx));
            if (size.cy > visible_height) new_height = std::max(1, std::int32_t(double(height) * visible_height / size.cy));
            logfont.lfWidth = width;
            // The sign is kept because LOGFONT reads a negative height as character height and a
            // positive one as cell height.
            logfont.lfHeight = logfont.lfHeight < 0 ? -new_height : new_height;
            graphics::D3DFont* made = nullptr;
            // A font that comes back along with a failure code is released here. If none is kept,
            // the slot stays empty and the menu's own font draws the text.
            if (graphics::D3DFont::Acquire(smaller, &made, 0) >= 0 && made) fitted = graphics::ShareFont(made);
            else if (made) made->Release();
        }
    }
    graphics::D3DFont& drawing = fitted ? *fitted : *font;
    const std::int32_t line_height = font->shared ? font->shared->line_height : 0;
    std::int32_t top = (visible_height - lines_per_item * line_height) / 2 + visible.top;
    // The language's own placement of menu texts within their rows, as a
    // fraction of the line height of the font that draws them.
    if (const float offset = INTERNATIONAL::GetLocalizeInfo().menu_y; offset != 0.0f && drawing.shared)
        top += PopupMenuDrawTrunc(double(drawing.shared->line_height) * offset);
    const std::int32_t width = item.extent.right;
    std::int32_t left = inner.left;
    // With cw = 200 and a text 120 wide, centred text starts 40 pixels in and right-aligned text
    // 80. Centred wins when both flags are set.
    if (item.flags & popup_item_flag::centred) left = (cw - width) / 2 + inner.left;
    else if (item.flags & popup_item_flag::right_aligned) left = inner.left - width + cw;
    // A row cut by the menu's edge shows only its part inside.
    std::optional<menu2::CClipGuard> clip;
    // The guard is made just for cut rows and lasts to the end of the function, so it covers the
    // draw below.
    if (visible.top != row.top || visible.bottom != row.bottom) clip.emplace(visible);
    // The font may be shared with other users, so its colour is put back once this text is drawn.
    const std::uint32_t previous = drawing.pending_color;
    drawing.pending_color = item.color;
    drawing.Draw(left, top, item.text);
    drawing.pending_color = previous;
    return true;
}

void CMenu::DrawAll() {
    shared_state_t& shared = Shared();
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device || shared.menus.empty()) return;
    // Clears depth but not colour: the scene stays visible, yet its depths cannot hide a menu.
    device->clear(0, nullptr, gpu::clear::zbuffer, 0, 1.0f, 0);
    struct depth_restore_t {
        float saved;
        ~depth_restore_t() { shell::QuadDepth() = saved; }
    } depth_restore{shell::QuadDepth()};
    render_state_guard_t depth(gpu::rs::zenable, 1), depth_write(gpu::rs::zwriteenable, 1);
    // Equal depth must pass, because a menu's frame, controls and texts are drawn at one depth
    // over each other. Between menus the smaller depth wins whatever the drawing order.
    render_state_guard_t depth_function(gpu::rs::zfunc, gpu::cmp::lessequal);
    render_state_guard_t alpha_test(gpu::rs::alphatestenable, 1);
    // A pixel below the reference is dropped before it writes depth, so menus drawn later can
    // still show through there.
    render_state_guard_t alpha_function(gpu::rs::alphafunc, gpu::cmp::greaterequal);
    render_state_guard_t alpha_reference(gpu::rs::alpharef, cover_alpha);
    // The filters are put back too, as are the addressing and blending each
    // menu sets: whatever draws after the menus (the widget toolkit, the
    // overlays) then finds the states it left, not a point filter or wrapped
    // addressing it never asked for.
    orvik::graphic::sampler_filter_guard_t filter(DisplayScale == 1.0 ? gpu::texf::point : gpu::texf::linear);
    float& z = shell::QuadDepth();
    z = depth_step;

    auto listed = [&](const CMenu* m) { return std::find(shared.menus.begin(), shared.menus.end(), m) != shared.menus.end(); };
    // The focused menu of layer 0 first, with the smallest depth: it covers
    // the others wherever it drew.
    CMenu* const focused_at_start = shared.focused;
    bool drew_focused = false;
    if (focused_at_start && focused_at_start->layer == 0) {
        focused_at_start->Draw();
        drew_focused = true;
        // A callback during the draw may have moved the focus; the menu that has it now is drawn
        // at the same front depth.
        if (CMenu* now = shared.focused; now && now != focused_at_start && listed(now)) now->Draw();
    }
    // Menus newest to oldest with layers 0, 2, 2, 1 get depths 0.02, 0.03, 0.03 and 0.04:
    // neighbours in the walk share a depth when their positive layers match.
    std::int32_t last_layer = 0;
    bool any_layer = false;
    for (bool again = true; again;) {
        again = false;
        // Newest first, so that newer menus get the smaller depths and cover older ones.
        for (auto it = shared.menus.rbegin(); it != shared.menus.rend(); ++it) {
            CMenu* m = *it;
            if (m == focused_at_start || (m->flags & (popup_flag::hidden | popup_flag::drawn))) continue;
            // Each layer a depth of its own; a layer of 0 or less never
            // shares one.
            if (!any_layer || m->layer <= 0 || m->layer != last_layer) z += depth_step;
            any_layer = true;
            last_layer = m->layer;
            m->Draw();
            // The callbacks may have changed the list: walk it again.
            again = true;
            break;
        }
    }
    // A focused menu on another layer is drawn last but at the front depth, so it still passes the
    // depth test over the rest. The list check is needed because callbacks in the walk may have
    // destroyed it.
    if (!drew_focused) {
        z = depth_step;
        if (focused_at_start && listed(focused_at_start)) focused_at_start->Draw();
        if (CMenu* now = shared.focused; now && now != focused_at_start && listed(now) &&
                                         !(now->flags & popup_flag::drawn))
            now->Draw();
    }
    {
        render_state_guard_t no_depth_write(gpu::rs::zwriteenable, 0), no_alpha_test(gpu::rs::alphatestenable, 0);
        // A copy, since these callbacks may add or remove menus. Each entry is looked up again
        // before it is touched, and menus made meanwhile are not called.
        std::vector<CMenu*> order(shared.menus.rbegin(), shared.menus.rend());
        for (CMenu* m : order)
            if (listed(m) && !(m->flags & popup_flag::hidden) && m->callback) m->CallSelectCallback(popup_event::after_all, 0);
    }
}
